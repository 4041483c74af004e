// The quick commands' bodies, run on the main thread: configuration for the page, the last
// started game, the cancel button and the ways out to the desktop.
#pragma once

#include <string>
#include <string_view>

#include "lib/app_state.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace quorvane {

// LauncherConfig: brand, domain, version, API addresses, data directory, platform, flags.
Json get_config(const AppState& state);
// GameStatusInfo of the last started game, or null.
Json game_status(const AppState& state);
// The masked last 64 KiB of the last started game's log; "" without a game or a readable log.
std::string read_game_log(const AppState& state);
// Opens the instance's logs folder ("logs" after a launch) or the data directory.
Result<> open_folder(const AppState& state, std::string_view kind);
// Opens a page of the maker's site; the path keeps only A-Z a-z 0-9 / _ - and loses leading "/".
Result<> open_site(std::string_view path);
// The address open_site opens.
std::string site_address(std::string_view path);
void cancel_launch(AppState& state);

}  // namespace quorvane
