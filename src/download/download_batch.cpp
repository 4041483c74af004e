#include "download/download_batch.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>

#include "platform/os_error.hpp"
#include "util/file_io.hpp"
#include "util/source_policy.hpp"
#include "util/text.hpp"
#include "util/utf8.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

constexpr int kAttempts = 3;
constexpr std::chrono::milliseconds kRetryPause{400};
constexpr std::uint64_t kReportEvery = 524'289;  // more than 512 KiB since the last report
constexpr std::size_t kWriteBlock = 131'072;

// The destination's file name for error texts, with invalid UTF-8 replaced.
std::string file_label(const fs::path& dest) { return utf8_lossy(dest.filename().string()); }

std::uint64_t existing_length(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

Result<> check_final_host(const std::string& final_url, bool official) {
  const std::string host = url_host(final_url);
  const bool allowed = (official ? is_game_host(host) : !is_game_host(host)) && !is_mod_site_host(host);
  if (!allowed) return fail("відхилено джерело " + host);
  return {};
}

// The body's pieces come as they arrive (a TLS record is 16 KiB), so they are gathered into
// blocks and the part file is written a block at a time. The byte counter and the progress
// follow what has been written.
class PartWriter {
 public:
  PartWriter(DownloadBatch& batch, int fd)
      : batch_(batch), fd_(fd), block_(std::make_unique_for_overwrite<char[]>(kWriteBlock)) {}

  Result<> add(std::string_view piece) {
    if (used_ + piece.size() > kWriteBlock)
      if (auto flushed = flush(); !flushed) return flushed;
    if (piece.size() >= kWriteBlock) return write(piece);
    std::memcpy(block_.get() + used_, piece.data(), piece.size());
    used_ += piece.size();
    return {};
  }

  Result<> flush() {
    const std::size_t held = std::exchange(used_, 0);
    return write({block_.get(), held});
  }

 private:
  Result<> write(std::string_view bytes) {
    if (bytes.empty()) return {};
    if (auto written = write_all(fd_, bytes); !written) return written;
    batch_.bytes += bytes.size();
    since_report_ += bytes.size();
    if (since_report_ >= kReportEvery) {
      batch_.report();
      since_report_ = 0;
    }
    return {};
  }

  DownloadBatch& batch_;
  const int fd_;
  std::unique_ptr<char[]> block_;
  std::size_t used_ = 0;
  std::uint64_t since_report_ = 0;
};

std::string mismatch_text(const DownloadTask& task) {
  return fill("хеш не збігається ({}), файл видалено", {hash_kind_name(task.hash.kind)});
}

// The part file cannot become the task's file: it is removed, and the attempt fails as a digest
// mismatch does.
Result<> discard_part(const fs::path& part, const DownloadTask& task) {
  std::error_code ignored;
  fs::remove(part, ignored);
  return fail(mismatch_text(task));
}

// How a body that was read to its end (or refused for its length) ended.
enum class BodyEnd { Whole, LongerThanPromised };

// Streams the body into the part file; the cancel flag is read before every read and every
// piece. Whatever was received is written before the attempt ends, so the next one resumes
// after it. room is how many more bytes the file may take: a body that goes past it is not
// written on, whatever it sends.
Result<BodyEnd> receive_body(DownloadBatch& batch, HttpResponse& response, UniqueFd& file, std::uint64_t room) {
  PartWriter writer(batch, file.get());
  bool too_long = false;
  const BodySink to_file = [&](std::string_view piece) -> Result<> {
    if (batch.cancel.load()) return fail(kCancelledText);
    if (piece.size() > room) {
      too_long = true;
      return fail("longer than promised");
    }
    room -= piece.size();
    return writer.add(piece);
  };
  for (;;) {
    if (batch.cancel.load()) {
      (void)writer.flush();  // the attempt ends as cancelled whatever the flush gives
      return fail(kCancelledText);
    }
    auto got = response.read_into(to_file);
    if (too_long) return BodyEnd::LongerThanPromised;
    if (!got) {
      const auto& error = got.error();
      const bool refused = error.kind == BodyErrorKind::Refused;
      if (auto flushed = writer.flush(); !flushed && !refused) return fail(flushed.error());
      if (refused) return fail(error.text);
      if (error.kind == BodyErrorKind::Cancelled) return fail(kCancelledText);
      return fail("обрив з'єднання: " + error.text);
    }
    if (*got > 0) continue;
    if (auto flushed = writer.flush(); !flushed) return fail(flushed.error());
    if (auto closed = file.close(); !closed) return fail(closed.error());
    return BodyEnd::Whole;
  }
}

// Up to three attempts with growing pauses; a failure is recorded for the batch.
bool fetch_with_retries(DownloadBatch& batch, const DownloadTask& task) {
  std::string error;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    auto outcome = download_one(batch, task);
    if (outcome) return true;
    error = std::move(outcome.error());
    if (batch.cancel.load()) break;
    // The last failed attempt pauses too: the failure is recorded only after the back-off, and until
    // then the other workers keep taking tasks, so more of the batch is on disk for the next try.
    batch.clock.sleep_for(kRetryPause * attempt);
  }
  batch.record_failure(file_label(task.dest) + ": " + error);
  return false;
}

void count_finished(DownloadBatch& batch) {
  ++batch.finished;
  const auto done = ++batch.done;
  if (batch.progress) batch.progress(done, batch.total, batch.bytes.load(), batch.bytes_total);
}

}  // namespace

void DownloadBatch::record_failure(std::string text) {
  failed_ = true;
  std::lock_guard lock(error_mutex_);
  if (!first_error_) first_error_ = std::move(text);
}

void DownloadBatch::stop_claiming() { failed_ = true; }

bool DownloadBatch::failed() const { return failed_.load(); }

std::optional<std::string> DownloadBatch::first_error() const {
  std::lock_guard lock(error_mutex_);
  return first_error_;
}

void DownloadBatch::report() const {
  if (progress) progress(done.load(), total, bytes.load(), bytes_total);
}

fs::path part_path_for(const fs::path& dest) {
  fs::path part = dest;
  part += ".part";
  return part;
}

Result<> run_download_workers(DownloadBatch& batch, unsigned count) {
  std::vector<std::thread> workers;
  Result<> outcome;
  for (unsigned i = 0; i < count; ++i) {
    try {
      workers.emplace_back([&batch] { download_worker(batch); });
    } catch (const std::system_error& error) {
      batch.stop_claiming();
      outcome = fail("Не вдалося запустити завантаження: " + os_error_text(error.code()));
      break;
    }
  }
  for (auto& worker : workers) worker.join();
  return outcome;
}

void download_worker(DownloadBatch& batch) {
  while (!batch.cancel.load() && !batch.failed()) {
    const auto index = batch.next.fetch_add(1);
    if (index >= batch.queue.size()) return;
    const auto& tasks = batch.queue[index].tasks;
    for (std::size_t i = 0; i < tasks.size(); ++i) {
      // A later task for the same destination is done when the file already matches it.
      const bool present = i > 0 && file_has_hash(tasks[i].dest, tasks[i].hash);
      if (!present && !fetch_with_retries(batch, tasks[i])) return;
      count_finished(batch);
    }
  }
}

Result<> download_one(DownloadBatch& batch, const DownloadTask& task) {
  std::error_code ec;
  if (task.dest.has_parent_path()) {
    fs::create_directories(task.dest.parent_path(), ec);
    if (ec) return fail(os_error_text(ec));
  }
  const fs::path part = part_path_for(task.dest);
  std::uint64_t offset = existing_length(part);
  if (task.size && offset > *task.size) {
    fs::remove(part, ec);
    offset = 0;
  }

  HttpRequest request;
  request.url = task.url;
  if (offset > 0) request.headers.emplace_back("Range", "bytes=" + std::to_string(offset) + "-");
  auto response = batch.client.send(request);
  if (!response) return fail(network_error_text(response.error()));

  const auto status = response->status();
  if (status == 416) return finalize_part(part, task);
  if (status == 404) return fail("файл відсутній на сервері (404)");
  if (status != 200 && status != 206) return fail("HTTP " + std::to_string(status));
  if (auto allowed = check_final_host(response->final_url(), task.official); !allowed) return allowed;

  const bool resume = status == 206;
  UniqueFd file(::open(part.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (resume ? O_APPEND : O_TRUNC), 0644));
  if (!file.is_open()) return fail(last_os_error_text());
  if (resume) batch.bytes += offset;
  const std::uint64_t room = task.size ? *task.size - (resume ? offset : 0) : std::numeric_limits<std::uint64_t>::max();
  auto received = receive_body(batch, *response, file, room);
  if (!received) return fail(received.error());
  if (*received == BodyEnd::LongerThanPromised) return discard_part(part, task);
  return finalize_part(part, task);
}

Result<> finalize_part(const fs::path& part, const DownloadTask& task) {
  std::error_code ec;
  const auto digest = hash_file(part, task.hash.kind);
  if (digest && *digest == task.hash.digest) {
    // A rename replaces a file in one step; only what it cannot replace (a directory, say) is
    // deleted first.
    fs::rename(part, task.dest, ec);
    if (!ec) return {};
    ec.clear();
    fs::remove(task.dest, ec);
    if (ec) return fail("не вдалося замінити файл: " + os_error_text(ec));
    fs::rename(part, task.dest, ec);
    if (ec) return fail(os_error_text(ec));
    return {};
  }
  return discard_part(part, task);
}

}  // namespace quorvane
