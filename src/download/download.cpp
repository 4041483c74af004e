#include "download/download.hpp"

#include <algorithm>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "download/download_batch.hpp"
#include "download/presence_check.hpp"
#include "util/text.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

constexpr unsigned kMaxWorkers = 16;

// Copies the local store's file over dest; true when dest then has the task's digest.
bool copied_from_local_store(const DownloadTask& task) {
  std::error_code ec;
  if (!task.local_source || !fs::exists(*task.local_source, ec)) return false;
  if (task.dest.has_parent_path()) fs::create_directories(task.dest.parent_path(), ec);
  const bool copied = fs::copy_file(*task.local_source, task.dest, fs::copy_options::overwrite_existing, ec);
  if (copied && !ec && file_has_hash(task.dest, task.hash)) return true;
  fs::remove(task.dest, ec);
  return false;
}

// One text per destination, however its path is spelled.
std::string dest_key(const DownloadTask& task) { return task.dest.lexically_normal().string(); }

struct PreparedBatch {
  DownloadSummary summary;
  std::vector<QueueEntry> queue;
  std::uint64_t bytes_total = 0;
};

// Walks the tasks in order: present files are counted, the rest are queued by destination. The
// digests are computed ahead on every core; a destination that a local copy of this walk wrote
// or removed is hashed again, so each task sees the file as the walk before it left it.
Result<PreparedBatch> prepare_batch(std::vector<DownloadTask> tasks, const std::atomic<bool>& cancel) {
  PreparedBatch out;
  out.summary.total = tasks.size();
  PresenceCheck presence(tasks, cancel);
  std::unordered_map<std::string, std::size_t> entry_of_dest;
  std::unordered_set<std::string> copied_over;
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    if (cancel.load()) return fail(kCancelledText);
    auto& task = tasks[i];
    const bool hashed_present = presence.present(i);  // also when unused: the task is moved only after it
    const bool rewritten = !copied_over.empty() && copied_over.contains(dest_key(task));
    if (rewritten ? file_has_hash(task.dest, task.hash) : hashed_present) {
      ++out.summary.already_ok;
      continue;
    }
    if (task.local_source) copied_over.insert(dest_key(task));
    if (copied_from_local_store(task)) {
      ++out.summary.already_ok;
      continue;
    }
    ++out.summary.queued;
    if (task.size) out.bytes_total += *task.size;
    const auto [it, inserted] = entry_of_dest.try_emplace(dest_key(task), out.queue.size());
    if (inserted) out.queue.emplace_back();
    out.queue[it->second].tasks.push_back(std::move(task));
  }
  return out;
}

unsigned worker_count(std::size_t entries, unsigned wanted) {
  const unsigned clamped = std::clamp(wanted, 1u, kMaxWorkers);
  return static_cast<unsigned>(std::min<std::size_t>(entries, clamped));
}

}  // namespace

Result<DownloadSummary> download_all(const HttpClient& client, std::vector<DownloadTask> tasks, unsigned wanted_workers,
                                     const std::atomic<bool>& cancel, const DownloadProgress& progress, Clock& clock) {
  auto prepared = prepare_batch(std::move(tasks), cancel);
  if (!prepared) return fail(prepared.error());
  DownloadSummary summary = prepared->summary;
  if (prepared->queue.empty()) {
    if (progress) progress(summary.total, summary.total, 0, 0);
    return summary;
  }

  DownloadBatch batch(client, prepared->queue, cancel, progress, clock, summary.total, prepared->bytes_total,
                      summary.already_ok);
  const auto started = run_download_workers(batch, worker_count(prepared->queue.size(), wanted_workers));

  if (cancel.load()) return fail(kCancelledText);
  if (const auto error = batch.first_error()) return fail(fill("Не вдалося завантажити файл {}", {*error}));
  if (!started) return fail(started.error());
  if (batch.finished.load() != summary.queued)
    return fail(fill("Завантажено не всі файли ({} з {})",
                     {std::to_string(batch.finished.load()), std::to_string(summary.queued)}));
  summary.bytes = batch.bytes.load();
  return summary;
}

Result<std::string> fetch_verified(const HttpClient& client, std::string_view url, const ExpectedHash& expected) {
  auto response = client.get(std::string(url));
  if (!response) return fail(network_error_text(response.error()));
  const auto status = response->status();
  if (status < 200 || status > 299) return fail(fill("HTTP {} для {}", {std::to_string(status), url}));
  auto body = response->read_all(kJsonAnswerLimit);
  if (!body) return fail(body.error().text);  // a cancelled read's text is already "Скасовано"
  if (hash_bytes(*body, expected.kind) != expected.digest) return fail(fill("хеш не збігається для {}", {url}));
  return std::move(*body);
}

}  // namespace quorvane
