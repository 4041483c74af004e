#include "download/presence_check.hpp"

#include <algorithm>
#include <system_error>

#include "util/digest.hpp"

namespace quorvane {

PresenceCheck::PresenceCheck(const std::vector<DownloadTask>& tasks, const std::atomic<bool>& cancel)
    : tasks_(tasks), cancel_(cancel), answers_(tasks.size(), Answer::Pending) {
  // Hashing files that are already present is bound by the CPU, so it takes every core whatever
  // the download worker count; the caller's thread is one of them.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t others = tasks.empty() ? 0 : tasks.size() - 1;
  start_helpers(static_cast<unsigned>(std::min<std::size_t>(cores - 1, others)));
}

PresenceCheck::~PresenceCheck() {
  stop_ = true;
  for (auto& helper : helpers_) helper.join();
}

void PresenceCheck::start_helpers(unsigned count) {
  for (unsigned i = 0; i < count; ++i) {
    try {
      helpers_.emplace_back([this] { run_helper(); });
    } catch (const std::system_error&) {
      return;  // the caller's thread hashes what a missing helper would have
    }
  }
}

void PresenceCheck::run_helper() {
  while (!stop_.load() && !cancel_.load() && hash_next()) {
  }
}

bool PresenceCheck::hash_next() {
  const std::size_t index = next_.fetch_add(1);
  if (index >= tasks_.size()) return false;
  const DownloadTask& task = tasks_[index];
  const bool has = file_has_hash(task.dest, task.hash);
  {
    std::lock_guard lock(mutex_);
    answers_[index] = has ? Answer::Present : Answer::Absent;
  }
  answered_.notify_one();
  return true;
}

bool PresenceCheck::present(std::size_t index) {
  std::unique_lock lock(mutex_);
  while (answers_[index] == Answer::Pending) {
    if (next_.load() <= index) {
      lock.unlock();
      hash_next();
      lock.lock();
    } else {
      answered_.wait(lock);
    }
  }
  return answers_[index] == Answer::Present;
}

}  // namespace quorvane
