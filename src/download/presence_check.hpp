// The digest pass of a batch's pre-check: every task's destination hashed on all cores, ahead of
// the in-order walk that reads the answers one task at a time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

#include "download/download_task.hpp"

namespace quorvane {

// Hashing threads claim the tasks in their given order and stop claiming once the cancel flag is
// set; the caller's thread hashes too whenever the task it asks about is not yet claimed, so the
// answers come even when no thread could be started. The tasks are borrowed: a task may be moved
// from only after present() answered for it.
class PresenceCheck {
 public:
  PresenceCheck(const std::vector<DownloadTask>& tasks, const std::atomic<bool>& cancel);
  // Stops the claiming and joins the threads; a file being hashed is finished first.
  ~PresenceCheck();
  PresenceCheck(const PresenceCheck&) = delete;
  PresenceCheck& operator=(const PresenceCheck&) = delete;

  // Whether tasks[index].dest has the task's digest, as the file stood when it was hashed.
  bool present(std::size_t index);

 private:
  enum class Answer : unsigned char { Pending, Present, Absent };

  void start_helpers(unsigned count);
  void run_helper();
  // Claims and hashes the next unclaimed task; false when none is left.
  bool hash_next();

  const std::vector<DownloadTask>& tasks_;
  const std::atomic<bool>& cancel_;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable answered_;
  std::vector<Answer> answers_;  // guarded by mutex_
  std::vector<std::thread> helpers_;
};

}  // namespace quorvane
