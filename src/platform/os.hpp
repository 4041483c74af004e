// Values and services that differ between Windows and Linux. The rest of the program asks here
// and never tests the system itself. Each value keeps its Windows counterpart beside it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::platform {

namespace fs = std::filesystem;

#if defined(_WIN32)
inline constexpr const char* kPlatformKey = "windows-x64";  // install kind, update and Java index key
inline constexpr const char* kOsName = "windows";           // library rules, device name, crash report
inline constexpr const char* kRulesArch = "x86_64";         // processor architecture in library rules
inline constexpr const char* kClasspathSeparator = ";";
inline constexpr const char* kJavaExecutable = "javaw.exe";
inline constexpr const char* kJavaConsoleExecutable = "java.exe";
inline constexpr bool kFileNamesIgnoreCase = true;  // "A.jar" and "a.jar" are one file
#else
inline constexpr const char* kPlatformKey = "linux-x64";       // Windows: "windows-x64"
inline constexpr const char* kOsName = "linux";                // Windows: "windows"
inline constexpr const char* kRulesArch = "x86_64";            // Windows: "x86_64"
inline constexpr const char* kClasspathSeparator = ":";        // Windows: ";"
inline constexpr const char* kJavaExecutable = "java";         // Windows: "javaw.exe"
inline constexpr const char* kJavaConsoleExecutable = "java";  // Windows: "java.exe"
inline constexpr bool kFileNamesIgnoreCase = false;            // Windows: true ("A.jar" and "a.jar" are one file)
#endif

// The user's profile folder: HOME, else the passwd entry (Windows: the known folder Profile).
std::optional<fs::path> user_profile_dir();
// The base folder of the per-user data directory: APPDATA on Windows; on Linux the same
// variable is honoured when set, as on Windows, else the profile folder.
std::optional<std::string> app_data_env();
// The full path of the running executable as the system reports it.
std::optional<fs::path> running_executable_path();
// The official game launcher's store: ~/.minecraft (Windows: %APPDATA%\.minecraft).
std::optional<fs::path> official_launcher_dir();
// System folders that may hold Java installations, in search order
// (Windows: the Program Files folders).
std::vector<fs::path> system_java_dirs();
// Environment variables whose values are user names or user paths, masked in log tails
// (Windows: USERNAME, USERPROFILE; Linux adds USER and HOME).
std::vector<const char*> user_identity_variables();

}  // namespace quorvane::platform
