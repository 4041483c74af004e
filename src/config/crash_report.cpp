#include "config/crash_report.hpp"

#include <chrono>

namespace quorvane {

namespace fs = std::filesystem;

std::optional<std::pair<std::uint64_t, fs::path>> crash_report_candidate(const fs::directory_entry& entry,
                                                                         std::uint64_t started_at) {
  std::error_code ec;
  const auto written = entry.last_write_time(ec);
  if (ec) return std::nullopt;
  const auto since_epoch =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(written).time_since_epoch());
  if (since_epoch.count() < 0) return std::nullopt;
  const auto secs = static_cast<std::uint64_t>(since_epoch.count());
  if (secs + kCrashReportToleranceSecs < started_at) return std::nullopt;
  return std::pair{secs, entry.path()};
}

std::optional<fs::path> newest_crash_report(const fs::path& instance_dir, std::uint64_t started_at) {
  std::error_code ec;
  fs::directory_iterator entries(instance_dir / "crash-reports", ec);
  if (ec) return std::nullopt;
  std::optional<std::pair<std::uint64_t, fs::path>> newest;
  for (; entries != fs::directory_iterator(); entries.increment(ec)) {
    if (ec) break;
    auto candidate = crash_report_candidate(*entries, started_at);
    if (candidate && (!newest || candidate->first >= newest->first)) newest = std::move(candidate);
  }
  if (!newest) return std::nullopt;
  return newest->second;
}

}  // namespace quorvane
