// The crash report and update commands' bodies.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "lib/app_state.hpp"
#include "util/events.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace quorvane {

// The GameCrashReport about the last started game, as it is posted.
Json build_crash_report(const AppState& state, std::int32_t code, const std::optional<std::string>& crash_report,
                        const std::optional<std::string>& note);
// Posts the report without a token; {"sent": true} on a 2xx answer.
Result<Json> send_crash_report_blocking(const AppState& state, std::int32_t code,
                                        const std::optional<std::string>& crash_report,
                                        const std::optional<std::string>& note);
// True when path names a regular file whose canonical path lies inside the canonical data dir.
bool is_inside_data_dir(const std::filesystem::path& path);
Result<Json> check_update_blocking(const AppState& state);
// Clears the cancel flag and downloads the update, pushing "update-progress"; the file's path.
Result<std::filesystem::path> install_update_blocking(AppState& state, EventSink& events);

}  // namespace quorvane
