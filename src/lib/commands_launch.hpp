// launch_game's body: the launch pipeline for one request.
#pragma once

#include "lib/app_state.hpp"
#include "lib/launch_request.hpp"
#include "util/events.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace quorvane {

Result<Json> launch_game_blocking(AppState& state, EventSink& events, const LaunchRequest& request);

}  // namespace quorvane
