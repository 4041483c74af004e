// The game's JVM and program arguments: memory, the launcher's properties, the version
// descriptions' arguments with their "${name}" placeholders, the main class and quick-play.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "install/loader_install.hpp"
#include "install/vanilla_install.hpp"

namespace quorvane {

// Placeholder name (without "${" and "}") to value.
using Placeholders = std::map<std::string, std::string, std::less<>>;
// Whether an argument entry's "rules" (null when it has none) admit it on this system.
using ArgumentRules = std::function<bool(const nlohmann::json*)>;

struct LaunchArgsInput {
  const VanillaInstall& vanilla;
  std::filesystem::path instance_dir;
  std::string player_name;
  std::string uuid;
  std::string ticket;  // may be empty
  std::string host;
  std::string server_name;
  const LoaderInstall* loader = nullptr;  // none for a vanilla launch
  std::uint32_t ram_mb = 0;               // already clamped by the caller
  std::uint16_t port = 0;
  ArgumentRules rules_allow;
};

struct LaunchArgs {
  std::vector<std::string> args;  // after the Java executable
  std::string version_id;
};

// One left-to-right pass: a known "${name}" is replaced by its value, which is never scanned
// again; any other text, unknown placeholders included, stays as it is.
std::string substitute_placeholders(std::string_view text, const Placeholders& values);
// The texts of an "arguments" array: plain strings, and entries whose rules admit them.
std::vector<std::string> expand_args(const nlohmann::json* arguments, const Placeholders& values,
                                     const ArgumentRules& rules_allow);
LaunchArgs build_launch_args(const LaunchArgsInput& input);

}  // namespace quorvane
