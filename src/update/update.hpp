// The launcher's self-update: checking for a newer version, downloading it with progress, and
// applying it.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/result.hpp"
#include "update/apply_update.hpp"
#include "update/update_manifest.hpp"
#include "util/events.hpp"
#include "util/progress.hpp"

namespace quorvane {

struct UpdateInfo {
  std::string current;
  std::string latest;
  bool available = false;
  bool automatic = false;
  std::optional<std::string> manual_note;  // why it cannot be installed automatically
};

// {"automatic","available","current","latest","manualNote"}
nlohmann::json update_info_json(const UpdateInfo& info);
// The payload of "update-progress": the four values of one download report.
struct UpdateProgress {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::uint64_t bytes = 0;
  std::uint64_t bytes_total = 0;
};
// {"bytes","bytesTotal","done","total"}
nlohmann::json update_progress_json(const UpdateProgress& progress);

Result<UpdateInfo> query_update(std::string_view api_base);
// Downloads and verifies the update file into "updates/<version>/<name>" of the data directory.
Result<std::filesystem::path> download_update(std::string_view api_base, const std::atomic<bool>& cancel,
                                              const DownloadProgress& progress);
// Pushes every report as "update-progress"; valid while sink lives.
DownloadProgress emit_update_progress(EventSink& sink);

}  // namespace quorvane
