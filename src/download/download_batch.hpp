// One running download batch: its queue, shared counters and first error, and the steps its
// worker threads run.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "download/download_task.hpp"
#include "platform/result.hpp"
#include "util/clock.hpp"
#include "util/http.hpp"
#include "util/progress.hpp"

namespace quorvane {

// Tasks that share one destination: one worker runs them in order, so a ".part" file is
// never written by two workers, and a repeat of a finished file is not fetched again.
struct QueueEntry {
  std::vector<DownloadTask> tasks;
};

class DownloadBatch {
 public:
  DownloadBatch(const HttpClient& client_in, const std::vector<QueueEntry>& queue_in,
                const std::atomic<bool>& cancel_in, const DownloadProgress& progress_in, Clock& clock_in,
                std::uint64_t total_in, std::uint64_t bytes_total_in, std::uint64_t already_done)
      : client(client_in),
        queue(queue_in),
        cancel(cancel_in),
        progress(progress_in),
        clock(clock_in),
        total(total_in),
        bytes_total(bytes_total_in),
        done(already_done) {}

  const HttpClient& client;
  const std::vector<QueueEntry>& queue;
  const std::atomic<bool>& cancel;
  const DownloadProgress& progress;
  Clock& clock;  // the pauses between attempts
  const std::uint64_t total;
  const std::uint64_t bytes_total;

  std::atomic<std::uint64_t> next{0};
  std::atomic<std::uint64_t> done;
  std::atomic<std::uint64_t> bytes{0};
  std::atomic<std::uint64_t> finished{0};  // queued tasks accepted by this batch

  // A task failed after its attempts: the first text recorded is the batch's error, later ones
  // are dropped, and no worker claims a new task from now on.
  void record_failure(std::string text);
  // No worker claims a new task from now on, and no text is recorded (a worker could not start).
  void stop_claiming();
  // Whether the claiming of new tasks has stopped.
  bool failed() const;
  std::optional<std::string> first_error() const;
  void report() const;

 private:
  std::atomic<bool> failed_{false};
  mutable std::mutex error_mutex_;
  std::optional<std::string> first_error_;
};

// Starts count workers and joins every one that started; fails when one cannot be started.
Result<> run_download_workers(DownloadBatch& batch, unsigned count);
void download_worker(DownloadBatch& batch);
// One attempt: fetches the task into its ".part" file (resuming it) and finalises it.
Result<> download_one(DownloadBatch& batch, const DownloadTask& task);
// Moves a ".part" file whose digest matches into place; deletes it otherwise.
Result<> finalize_part(const std::filesystem::path& part, const DownloadTask& task);
// dest with ".part" added to its file name.
std::filesystem::path part_path_for(const std::filesystem::path& dest);

}  // namespace quorvane
