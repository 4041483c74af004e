// What the page sends with launch_game: the launch request and the game's other servers, and
// their readers (object or array form).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.hpp"
#include "util/json.hpp"

namespace quorvane {

struct ServerRef {
  std::string name;
  std::string host;
  std::uint16_t port = 0;
  bool operator==(const ServerRef&) const = default;
};

struct LaunchRequest {
  std::string slug;
  std::optional<std::string> build_id;
  std::string server_name;
  std::string host;
  std::uint16_t port = 0;
  std::uint32_t ram_mb = 0;
  std::string java_path;  // empty: find Java automatically
  std::vector<std::string> optional_mods;
  std::vector<ServerRef> servers;
  bool operator==(const LaunchRequest&) const = default;
};

// Errors are the JSON reader's texts ("missing field `slug`", "invalid length 8, expected ...").
Result<LaunchRequest> read_launch_request(const Json& value);
Result<ServerRef> read_server_ref(const Json& value);

}  // namespace quorvane
