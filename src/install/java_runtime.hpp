// The Java runtime a build needs: the settings' Java, the launcher's own runtime, one downloaded
// from the maker's hosts and unpacked, or one found on the system.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "install/install_context.hpp"
#include "install/pack_manifest.hpp"
#include "platform/result.hpp"

namespace quorvane {

// A Java executable of exactly the manifest's major version, or the texts the player sees.
// java_path is the settings' Java ("" or "default" find it automatically).
Result<std::filesystem::path> ensure_java(const InstallContext& ctx, const PackManifest& manifest,
                                          std::string_view java_path);

// Runs the Java with "-version" and reads its major version; none when it cannot run or says
// nothing readable.
std::optional<std::uint32_t> java_major_version(const std::filesystem::path& path);
// The major version in the output of "java -version" ("1.8.0_402" is Java 8).
std::optional<std::uint32_t> java_major_from_output(std::string_view text);

// A Java executable in the folder's "bin", else in the "bin" of one of its sub-folders.
std::optional<std::filesystem::path> find_java(const std::filesystem::path& folder);

// The launcher's own runtime folder of a major version: "runtime/java-N" in the data directory.
std::filesystem::path own_runtime_dir(std::uint32_t major);

}  // namespace quorvane
