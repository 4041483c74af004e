/*
 * Ties a download batch to the launch that runs it: download_stage passes on the context's client
 * and cancel flag, and the adapter labels the batch's counts for the context's StageProgress.
 */
#include "install/install_context.hpp"

#include "platform/os_error.hpp"

namespace quorvane {

namespace {
constexpr unsigned kInstallWorkers = 8;
}  // namespace

DownloadProgress stage_progress_adapter(const InstallContext& ctx, std::string stage, std::string label) {
  const StageProgress& progress = ctx.progress;
  // Holds a reference to the StageProgress, which must outlive the adapter; the two strings are
  // its own.
  return [&progress, stage = std::move(stage), label = std::move(label)](
             std::uint64_t done, std::uint64_t total, std::uint64_t bytes, std::uint64_t bytes_total) {
    progress(stage, label, done, total, bytes, bytes_total);
  };
}

Result<DownloadSummary> download_stage(const InstallContext& ctx, std::string_view stage, std::string_view label,
                                       std::vector<DownloadTask> tasks) {
  const DownloadProgress adapter = stage_progress_adapter(ctx, std::string(stage), std::string(label));
  return download_all(ctx.client, std::move(tasks), kInstallWorkers, ctx.cancel, adapter);
}

// Passing the flag selects the overload for flags, so this does not call itself.
Result<> check_cancelled(const InstallContext& ctx) { return check_cancelled(ctx.cancel); }

std::string install_io_error_text(const std::error_code& ec) { return os_error_text(ec); }

}  // namespace quorvane
