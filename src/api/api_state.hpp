// The API client state: the API base address and the signed-in player's session.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace quorvane {

struct Session {
  std::string access_token;
  std::string refresh_token;
  nlohmann::json user;
};

struct ApiClient {
  explicit ApiClient(std::string base_address) : base(std::move(base_address)) {}

  mutable std::mutex base_mutex;
  std::string base;  // no trailing "/" or "/api"
  mutable std::mutex session_mutex;
  std::optional<Session> session;
};

std::string current_api_base(const ApiClient& api);
void clear_session_memory(ApiClient& api);

}  // namespace quorvane
