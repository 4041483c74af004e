// The one managed application state: cancel and launching flags, API client, last started game.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "api/api_state.hpp"

namespace quorvane {

struct RunningGame {
  std::string slug;
  std::filesystem::path log;
  std::uint64_t started_at = 0;
  std::uint32_t pid = 0;
};

class AppState {
 public:
  explicit AppState(std::string api_base) : api_(std::move(api_base)) {}
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  ApiClient& api() { return api_; }
  const ApiClient& api() const { return api_; }

  // The shared cancel request, polled by the launch, the downloads and the server wait.
  const std::atomic<bool>& cancel_flag() const { return cancel_; }
  void request_cancel() { cancel_.exchange(true); }
  void clear_cancel() { cancel_.exchange(false); }

  // Takes the launching flag; false when another launch is being prepared and holds it.
  bool begin_launch() { return !launching_.exchange(true); }
  void end_launch() { launching_.exchange(false); }
  bool launching() const { return launching_.load(); }

  // Replaces the record of the last started game whole.
  void record_game(RunningGame game);
  // A copy of the record, so files it names are read without the lock.
  std::optional<RunningGame> current_game() const;

 private:
  std::atomic<bool> cancel_{false};
  ApiClient api_;
  mutable std::mutex game_mutex_;
  std::optional<RunningGame> game_;
  std::atomic<bool> launching_{false};
};

}  // namespace quorvane
