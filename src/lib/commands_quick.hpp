// The quick commands' bodies, run on the main thread: configuration and settings for the page,
// the last started game, the cancel button and the ways out to the desktop.
#pragma once

#include "lib/command.hpp"

namespace quorvane::commands {

// LauncherConfig: brand, domain, version, API addresses, data directory, platform, flags.
Result<Json> get_config(CommandContext& context, const ArgReader& args);
Result<Json> read_settings(CommandContext& context, const ArgReader& args);
// Merges `settings` into the stored settings; a changed address switches the API base.
Result<Json> save_settings(CommandContext& context, const ArgReader& args);
Result<Json> cancel_launch(CommandContext& context, const ArgReader& args);
// GameStatusInfo of the last started game, or null.
Result<Json> game_status(CommandContext& context, const ArgReader& args);
// The masked last 64 KiB of the last started game's log; "" without a game or a readable log.
Result<Json> read_game_log(CommandContext& context, const ArgReader& args);
// Opens the instance's logs folder (`kind` "logs" after a launch) or the data directory.
Result<Json> open_folder(CommandContext& context, const ArgReader& args);
// Opens a page of the maker's site; `path` keeps only A-Z a-z 0-9 / _ - and loses leading "/".
Result<Json> open_site(CommandContext& context, const ArgReader& args);
Result<Json> app_minimize(CommandContext& context, const ArgReader& args);
Result<Json> app_close(CommandContext& context, const ArgReader& args);

}  // namespace quorvane::commands
