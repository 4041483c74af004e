// The parallel verified download engine: pre-check, queue, workers, resume, digest acceptance.
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "download/download_task.hpp"
#include "platform/result.hpp"
#include "util/clock.hpp"
#include "util/http.hpp"
#include "util/progress.hpp"

namespace quorvane {

// Fetches every task not already present with its digest; wanted workers are clamped to 1..16.
// The workers pause on clock between the attempts of a task, several of them at once. cancel is
// read before every task and every piece of a body; a wait inside a request (a silent server, a
// stalled body) ends on it only when client watches the same flag (HttpClient::cancel_with).
Result<DownloadSummary> download_all(const HttpClient& client, std::vector<DownloadTask> tasks, unsigned wanted_workers,
                                     const std::atomic<bool>& cancel, const DownloadProgress& progress,
                                     Clock& clock = system_clock());

// Reads one small file into memory and checks its digest.
Result<std::string> fetch_verified(const HttpClient& client, std::string_view url, const ExpectedHash& expected);

}  // namespace quorvane
