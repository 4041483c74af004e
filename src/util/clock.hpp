// Time: the source for waits, throttles and retry pauses (tests pass a virtual clock) and the
// wall-clock seconds.
#pragma once

#include <chrono>
#include <cstdint>

namespace quorvane {

// A clock handed to a download batch is asked from several threads at once: its workers pause on it.
class Clock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  virtual time_point now() = 0;
  virtual void sleep_for(std::chrono::milliseconds duration) = 0;
};

// The real steady clock.
Clock& system_clock();

// Seconds since 1970 by the system's wall clock; 0 for a clock set before then.
std::uint64_t unix_now_secs();

}  // namespace quorvane
