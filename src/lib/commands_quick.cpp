#include "lib/commands_quick.hpp"

#include <filesystem>
#include <system_error>

#include "config/log_tail.hpp"
#include "config/service_addresses.hpp"
#include "platform/os.hpp"
#include "platform/process.hpp"
#include "util/build_info.hpp"
#include "util/os_error.hpp"
#include "util/paths.hpp"

namespace quorvane {

Json get_config(const AppState& state) {
  return Json{
      {"brand", kBrand},
      {"domain", kMakerDomain},
      {"version", kVersion},
      {"apiBase", state.api().current_api_base()},
      {"defaultApiBase", builtin_api_base()},
      {"devApiBase", kDevApiBase},
      {"appDir", data_dir().string()},
      {"platform", platform::kPlatformKey},
      {"debug", false},
      {"portable", portable_data_dir().has_value()},
      {"installKind", platform::kPlatformKey},
      {"autoplay", nullptr},
  };
}

Json game_status(const AppState& state) {
  const auto game = state.current_game();
  if (!game) return nullptr;
  return Json{{"pid", game->pid}, {"slug", game->slug}, {"startedAt", game->started_at}};
}

std::string read_game_log(const AppState& state) {
  return state.read_game([](const std::optional<RunningGame>& game) -> std::string {
    if (!game) return "";
    return redact_user_paths(read_text_tail(game->log, 65536));
  });
}

Result<> open_folder(const AppState& state, std::string_view kind) {
  fs::path target = data_dir();
  if (kind == "logs") {
    const auto game = state.current_game();
    if (game && game->log.has_parent_path()) target = game->log.parent_path();
  }
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return fail(os_error_text(ec));
  return platform::open_with_desktop(target.string());
}

std::string site_address(std::string_view path) {
  const std::string kept = site_path_chars_only(path);
  const auto first = kept.find_first_not_of('/');
  return std::string("https://") + kMakerDomain + "/" + (first == std::string::npos ? "" : kept.substr(first));
}

Result<> open_site(std::string_view path) { return platform::open_with_desktop(site_address(path)); }

void cancel_launch(AppState& state) { state.request_cancel(); }

}  // namespace quorvane
