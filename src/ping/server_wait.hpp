// Checking that the chosen game server answers before the game starts, and waking it when it
// sleeps: one wake attempt per check, pauses that show the seconds, and a cancel that ends the
// wait in a pause or in a check.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.hpp"
#include "util/clock.hpp"
#include "util/progress.hpp"

namespace quorvane {

inline constexpr std::chrono::seconds kServerCheckPause{15};
inline constexpr std::int64_t kLastPauseStartSecs = 179;

struct ServerWaitResult {
  enum class Kind { Ready, Unreachable, TimedOut, Full };
  Kind kind = Kind::Ready;
  // Unreachable: why the first check failed; Full: the server's reply as it came.
  std::string text;
  bool operator==(const ServerWaitResult&) const = default;
};

// An error only for a cancel ("Скасовано"). The pauses and the time limit follow the clock; each
// check's socket waits in real time, bounded by kServerExchangeTimeout.
Result<ServerWaitResult> wait_for_server(std::string_view host, std::uint16_t port, std::string_view player_name,
                                         std::string_view uuid, const std::atomic<bool>& cancel,
                                         const StageProgress& progress, Clock& clock = system_clock());

}  // namespace quorvane
