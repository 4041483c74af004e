// The one managed application state: cancel and launching flags, API client, last started game.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "api/api_state.hpp"

namespace quorvane {

struct RunningGame {
  std::string slug;
  std::filesystem::path log;
  std::uint64_t started_at = 0;
  std::uint32_t pid = 0;
};

struct AppState {
  explicit AppState(std::string api_base) : api(std::move(api_base)) {}

  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  ApiClient api;
  mutable std::mutex game_mutex;
  std::optional<RunningGame> game;
  std::atomic<bool> launching{false};
};

std::optional<RunningGame> current_game(const AppState& state);

}  // namespace quorvane
