// Finding the crash report that the game wrote during one run, in the instance's "crash-reports".
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>

namespace quorvane {

// A report may be dated this much before the recorded start and still belong to the run.
inline constexpr std::uint64_t kCrashReportToleranceSecs = 2;

// (modification time in Unix seconds, path) when the entry counts for a game started then.
std::optional<std::pair<std::uint64_t, std::filesystem::path>> crash_report_candidate(
    const std::filesystem::directory_entry& entry, std::uint64_t started_at);
// The newest counting entry; among equal times the one listed last.
std::optional<std::filesystem::path> newest_crash_report(const std::filesystem::path& instance_dir,
                                                         std::uint64_t started_at);

}  // namespace quorvane
