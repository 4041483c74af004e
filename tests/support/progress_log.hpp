// A stage progress callback for installer tests that keeps every report, safe from any thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "util/progress.hpp"

namespace quorvane::test {

class ProgressLog {
 public:
  StageProgress callback() {
    return [this](std::string_view stage, std::string_view message, std::uint64_t done, std::uint64_t total,
                  std::uint64_t, std::uint64_t) {
      std::lock_guard lock(mutex_);
      messages_.push_back(std::string(stage) + "|" + std::string(message));
      counts_.push_back(messages_.back() + "|" + std::to_string(done) + "/" + std::to_string(total));
    };
  }
  // "stage|message" of each report, in order.
  std::vector<std::string> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  // "stage|message|done/total" of each report, in order.
  std::vector<std::string> reports() const {
    std::lock_guard lock(mutex_);
    return counts_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> messages_;
  std::vector<std::string> counts_;
};

}  // namespace quorvane::test
