// What a launch hands each installer, running a download batch as a progress stage, and the
// installers' error texts.
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "download/download.hpp"
#include "util/http.hpp"
#include "util/progress.hpp"

namespace quorvane {

struct InstallContext {
  std::string api_base;
  const HttpClient& client;  // the launch's client for game files (900 s)
  const std::atomic<bool>& cancel;
  const StageProgress& progress;
};

// A DownloadProgress that reports to the context's StageProgress under a stage and label.
DownloadProgress stage_progress_adapter(const InstallContext& ctx, std::string stage, std::string label);

// download_all with 8 workers, the context's cancel flag and the stage adapter.
Result<DownloadSummary> download_stage(const InstallContext& ctx, std::string_view stage, std::string_view label,
                                       std::vector<DownloadTask> tasks);

Result<> check_cancelled(const InstallContext& ctx);

// A file-system error as its own display text, nothing added.
std::string install_io_error_text(const std::error_code& ec);

}  // namespace quorvane
