// Runs the pooled commands' tasks off the main thread: each task on a thread of its own, so a
// launch that takes minutes never holds up another call.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

#include "platform/result.hpp"
#include "util/json.hpp"

namespace quorvane {

class CommandRunner {
 public:
  CommandRunner() = default;
  // Waits for the tasks still running.
  ~CommandRunner();
  CommandRunner(const CommandRunner&) = delete;
  CommandRunner& operator=(const CommandRunner&) = delete;

  // Starts the task and returns at once. Nothing waits for it; it answers its call itself.
  // When no thread can start, the task is dropped unrun and not counted; the error says why.
  Result<> spawn(std::function<void()> task);
  std::size_t active() const;
  void wait_idle();

 private:
  void finish_one();

  mutable std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t active_ = 0;
};

// Runs a command body; a body that throws answers the exception's text.
Result<Json> run_blocking(const std::function<Result<Json>()>& body);

}  // namespace quorvane
