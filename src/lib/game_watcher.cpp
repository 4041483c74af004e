/*
 * Waits for a started game to end, gathers its exit code, crash report and log tail, and emits
 * them as one event.
 */
#include "lib/game_watcher.hpp"

#include "config/crash_report.hpp"
#include "config/log_tail.hpp"

namespace quorvane {

Json game_exit_json(const GameExit& exit) {
  return Json{
      {"slug", exit.slug},
      {"code", exit.code},
      {"crashed", exit.crashed},
      {"crashReport", exit.crash_report ? Json(exit.crash_report->string()) : Json(nullptr)},
      {"logTail", exit.log_tail},
  };
}

void watch_game_exit(EventSink& events, platform::Process game, const std::filesystem::path& instance_dir,
                     const std::filesystem::path& log, const std::string& slug, std::uint64_t started_at) {
  GameExit exit;
  exit.slug = slug;
  const auto status = game.wait();
  exit.code = status ? status->code : -1;
  // Looked up after the wait, so a report written while the game dies is seen; finding one marks a
  // crash even with code 0.
  exit.crash_report = newest_crash_report(instance_dir, started_at);
  exit.crashed = exit.crash_report.has_value() || exit.code != 0;
  exit.log_tail = redact_user_paths(read_text_tail(log, kGameExitLogTail));
  events.emit(kGameExitEvent, game_exit_json(exit));
}

}  // namespace quorvane
