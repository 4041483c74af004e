// Time source for waits and throttles; tests pass a virtual clock.
#pragma once

#include <chrono>

namespace quorvane {

class Clock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  virtual time_point now() = 0;
  virtual void sleep_for(std::chrono::milliseconds duration) = 0;
};

// The real steady clock.
Clock& system_clock();

}  // namespace quorvane
