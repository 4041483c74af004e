/*
 * Builds a crash report on the last started game and posts it, asks for a newer version, and
 * replaces the running program with a downloaded one. The report path decodes the arguments,
 * gathers data from the shared AppState and from disk, passes log and crash texts through
 * redact_user_paths, then sends. The update path downloads under a process-wide lock, applies the
 * file and then has the shell exit.
 */
#include "lib/commands_report.hpp"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "api/session.hpp"
#include "config/log_tail.hpp"
#include "lib/command_runner.hpp"
#include "platform/os.hpp"
#include "update/apply_update.hpp"
#include "update/update.hpp"
#include "util/build_info.hpp"
#include "util/http.hpp"
#include "util/paths.hpp"
#include "util/text.hpp"

namespace quorvane::commands {
namespace {

// Both tails are measured in bytes, 48 KiB of log and 64 KiB of crash report, while the note is
// cut by code points, so it can take more than 1000 bytes.
constexpr std::size_t kReportLogTail = 49152;
constexpr std::size_t kReportCrashTail = 65536;
constexpr std::size_t kNoteChars = 1000;

// The first count code points of UTF-8 text.
std::string first_chars(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t seen = 0; pos < text.size() && seen < count; ++seen) {
    // One lead byte, then its continuation bytes (10xxxxxx), so a character is not cut in half:
    // for the bytes D1 97 D1 94 and count 1, pos stops at 2.
    ++pos;
    while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
  }
  return std::string(text.substr(0, pos));
}

// Every component of base leads path.
bool lies_under(const fs::path& path, const fs::path& base) {
  // Compares whole components, not characters: /data/app2 shares a text prefix with /data/app but
  // fails here at app2 against app.
  auto it = path.begin();
  for (const auto& part : base) {
    if (it == path.end() || *it != part) return false;
    ++it;
  }
  return true;
}

bool climbs(const fs::path& path) {
  for (const auto& part : path)
    if (part == "..") return true;
  return false;
}

// True when path names a regular file whose canonical path lies inside the canonical data dir.
bool is_inside_data_dir(const fs::path& path) {
  // Relative paths and those with a ".." part are refused before the disk is touched. canonical()
  // then resolves symbolic links, so a link inside the data directory that points outside it fails
  // lies_under; a missing file ends in ec.
  if (!path.is_absolute() || climbs(path)) return false;
  std::error_code ec;
  const fs::path real = fs::canonical(path, ec);
  if (ec || !fs::is_regular_file(real, ec)) return false;
  const fs::path base = fs::canonical(data_dir(), ec);
  return !ec && lies_under(real, base);
}

// The GameCrashReport about the last started game, as it is posted.
Json build_crash_report(const AppState& state, std::int32_t code, const std::optional<std::string>& crash_report,
                        const std::optional<std::string>& note) {
  // Without a started game the report still goes out, with a null server and an empty logTail; a
  // refused crash file likewise leaves crashReport empty.
  const auto game = state.current_game();
  const std::string log_tail = game ? redact_user_paths(read_text_tail(game->log, kReportLogTail)) : "";
  std::string crash_text;
  if (crash_report && is_inside_data_dir(*crash_report))
    crash_text = redact_user_paths(read_text_tail(*crash_report, kReportCrashTail));
  const auto player = current_username(state.api());
  return Json{
      {"type", "game-crash"},
      {"launcherVersion", kVersion},
      {"os", platform::kOsName},
      {"arch", "x86_64"},
      {"server", game ? Json(game->slug) : Json(nullptr)},
      {"exitCode", code},
      {"crashReport", crash_text},
      {"logTail", log_tail},
      {"note", note ? first_chars(*note, kNoteChars) : ""},
      {"player", player ? Json(*player) : Json(nullptr)},
  };
}

// Posts the report without a token; {"sent": true} on a 2xx answer.
Result<Json> post_crash_report(const AppState& state, const Json& report) {
  const std::string base = state.api().current_api_base();
  auto client = build_http_client(base, 30);
  if (!client) return fail(client.error());
  HttpRequest request{"POST",
                      without_trailing_slashes(base) + "/api/launcher/telemetry",
                      {{"Content-Type", "application/json"}},
                      json_text(report)};
  auto response = (*client)->send(request);
  if (!response) return fail(network_error_text(response.error()));
  if (response->status() < 200 || response->status() > 299)
    return fail(fill("Звіт не прийнято (HTTP {})", {std::to_string(response->status())}));
  return Json{{"sent", true}};
}

// Clears the cancel flag and downloads the update, pushing "update-progress"; the file's path.
Result<fs::path> install_update_blocking(AppState& state, EventSink& events) {
  state.clear_cancel();
  return download_update(state.api().current_api_base(), state.cancel_flag(), emit_update_progress(events));
}

// Two install_update calls run one after the other instead of downloading and swapping the
// same file at once; the running executable they replace is the process's own.
std::mutex& update_install_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

Result<Json> send_crash_report(CommandContext& context, const ArgReader& args) {
  auto code = args.int32("code");
  if (!code) return fail(code.error());
  auto crash_report = args.optional_text("crashReport");
  if (!crash_report) return fail(crash_report.error());
  auto note = args.optional_text("note");
  if (!note) return fail(note.error());
  return post_crash_report(context.state, build_crash_report(context.state, *code, *crash_report, *note));
}

Result<Json> check_update(CommandContext& context, const ArgReader&) {
  auto info = query_update(context.state.api().current_api_base());
  if (!info) return fail(info.error());
  return update_info_json(*info);
}

Result<Json> install_update(CommandContext& context, const ArgReader&) {
  // Held until the function returns, so a second call waits through the apply step too, not just
  // the download.
  std::lock_guard lock(update_install_mutex());
  fs::path downloaded;
  // The task answers with Json, so the path leaves through the captured variable, which is read
  // after done has been checked.
  auto done = run_blocking([&]() -> Result<Json> {
    auto path = install_update_blocking(context.state, context.shell);
    if (!path) return fail(path.error());
    downloaded = std::move(*path);
    return Json(nullptr);
  });
  if (!done) return fail(done.error());
  auto applied = apply_update(downloaded);
  if (!applied) return fail(applied.error());
  context.shell.exit(0);
  return Json(nullptr);
}

}  // namespace quorvane::commands
