// A clock whose time moves only when someone sleeps on it, so long waits run at once.
#pragma once

#include <functional>

#include "util/clock.hpp"

namespace quorvane::test {

class VirtualClock final : public Clock {
 public:
  // Called after each sleep with the number of sleeps so far.
  std::function<void(int)> on_sleep = [](int) {};

  time_point now() override { return start_ + elapsed_; }
  void sleep_for(std::chrono::milliseconds duration) override {
    elapsed_ += duration;
    on_sleep(++sleeps_);
  }
  int sleeps() const { return sleeps_; }

 private:
  time_point start_ = std::chrono::steady_clock::now();
  std::chrono::milliseconds elapsed_{0};
  int sleeps_ = 0;
};

}  // namespace quorvane::test
