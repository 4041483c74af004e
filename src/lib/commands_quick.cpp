#include "lib/commands_quick.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "config/log_tail.hpp"
#include "config/service_addresses.hpp"
#include "lib/settings.hpp"
#include "platform/os.hpp"
#include "platform/os_error.hpp"
#include "platform/process.hpp"
#include "util/build_info.hpp"
#include "util/paths.hpp"

namespace quorvane::commands {
namespace {

// The address open_site opens.
std::string site_address(std::string_view path) {
  const std::string kept = site_path_chars_only(path);
  const auto first = kept.find_first_not_of('/');
  return std::string("https://") + kMakerDomain + "/" + (first == std::string::npos ? "" : kept.substr(first));
}

// The instance's logs folder for "logs" after a launch, else the data directory.
fs::path folder_of_kind(const AppState& state, std::string_view kind) {
  if (kind == "logs") {
    const auto game = state.current_game();
    if (game && game->log.has_parent_path()) return game->log.parent_path();
  }
  return data_dir();
}

}  // namespace

Result<Json> get_config(CommandContext& context, const ArgReader&) {
  return Json{
      {"brand", kBrand},
      {"domain", kMakerDomain},
      {"version", kVersion},
      {"apiBase", context.state.api().current_api_base()},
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

Result<Json> read_settings(CommandContext&, const ArgReader&) { return quorvane::read_settings(); }

Result<Json> save_settings(CommandContext& context, const ArgReader& args) {
  auto settings = args.any("settings");
  if (!settings) return fail(settings.error());
  return quorvane::save_settings(context.state.api(), *settings);
}

Result<Json> cancel_launch(CommandContext& context, const ArgReader&) {
  context.state.request_cancel();
  return Json(nullptr);
}

Result<Json> game_status(CommandContext& context, const ArgReader&) {
  const auto game = context.state.current_game();
  if (!game) return Json(nullptr);
  return Json{{"pid", game->pid}, {"slug", game->slug}, {"startedAt", game->started_at}};
}

Result<Json> read_game_log(CommandContext& context, const ArgReader&) {
  const auto game = context.state.current_game();
  if (!game) return Json("");
  return Json(redact_user_paths(read_text_tail(game->log, 65536)));
}

Result<Json> open_folder(CommandContext& context, const ArgReader& args) {
  auto kind = args.text("kind");
  if (!kind) return fail(kind.error());
  const fs::path target = folder_of_kind(context.state, *kind);
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return fail(os_error_text(ec));
  return as_answer(platform::open_with_desktop(target.string()));
}

Result<Json> open_site(CommandContext&, const ArgReader& args) {
  auto path = args.text("path");
  if (!path) return fail(path.error());
  return as_answer(platform::open_with_desktop(site_address(*path)));
}

Result<Json> app_minimize(CommandContext& context, const ArgReader&) {
  context.shell.minimize();
  return Json(nullptr);
}

Result<Json> app_close(CommandContext& context, const ArgReader&) {
  context.shell.close();
  return Json(nullptr);
}

}  // namespace quorvane::commands
