/*
 * Answers the platform questions from environment variables, the password database and /proc,
 * reading them afresh on each call; the official launcher's folder and the Java search list both
 * build on the profile folder.
 */
#include "platform/os.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace quorvane::platform {

std::optional<fs::path> user_profile_dir() {
  // An empty HOME counts as unset, since paths built on it would be relative.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return fs::path(home);
  if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr)
    return fs::path(entry->pw_dir);
  return std::nullopt;
}

std::optional<std::string> app_data_env() {
  const char* value = std::getenv("APPDATA");
  // Only an unset variable gives nullopt; an empty one comes back as an empty string.
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<fs::path> running_executable_path() {
  std::error_code ec;
  auto path = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return path;
}

std::optional<fs::path> official_launcher_dir() {
  auto home = user_profile_dir();
  if (!home) return std::nullopt;
  return *home / ".minecraft";
}

std::vector<fs::path> system_java_dirs() {
  std::vector<fs::path> dirs = {"/usr/lib/jvm", "/usr/java", "/opt/java", "/opt/jdk"};
  if (auto home = user_profile_dir()) dirs.push_back(*home / ".jdks");
  return dirs;
}

std::vector<const char*> user_identity_variables() { return {"USERNAME", "USERPROFILE", "USER", "HOME"}; }

}  // namespace quorvane::platform
