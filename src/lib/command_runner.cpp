#include "lib/command_runner.hpp"

#include <exception>
#include <system_error>
#include <thread>

#include "platform/os_error.hpp"

namespace quorvane {

CommandRunner::~CommandRunner() { wait_idle(); }

Result<> CommandRunner::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    ++active_;
  }
  try {
    std::thread([this, task = std::move(task)] {
      task();
      finish_one();
    }).detach();
  } catch (const std::system_error& error) {
    finish_one();
    return fail("command task could not start: " + os_error_text(error.code()));
  }
  return {};
}

void CommandRunner::finish_one() {
  std::lock_guard lock(mutex_);
  if (--active_ == 0) idle_.notify_all();
}

std::size_t CommandRunner::active() const {
  std::lock_guard lock(mutex_);
  return active_;
}

void CommandRunner::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return active_ == 0; });
}

Result<Json> run_blocking(const std::function<Result<Json>()>& body) {
  try {
    return body();
  } catch (const std::exception& error) {
    return fail(error.what());
  } catch (...) {
    return fail("command task failed");
  }
}

}  // namespace quorvane
