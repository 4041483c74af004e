// The watcher of a started game: waits for its exit and tells the page with "game-exit".
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/process.hpp"
#include "util/events.hpp"
#include "util/json.hpp"

namespace quorvane {

inline constexpr const char* kGameExitEvent = "game-exit";

struct GameExit {
  std::string slug;
  std::int32_t code = -1;  // -signal when a signal ended the game; -1 when waiting failed
  bool crashed = false;
  std::optional<std::filesystem::path> crash_report;
  std::string log_tail;
};

// {"code", "crashReport", "crashed", "logTail", "slug"}
Json game_exit_json(const GameExit& exit);

// Blocks until the game ends, then emits "game-exit". Meant for a thread of its own, which
// owns the process from then on.
void watch_game_exit(EventSink& events, platform::Process game, const std::filesystem::path& instance_dir,
                     const std::filesystem::path& log, const std::string& slug, std::uint64_t started_at);

}  // namespace quorvane
