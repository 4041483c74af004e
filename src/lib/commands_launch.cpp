#include "lib/commands_launch.hpp"

#include "lib/launch_pipeline.hpp"

namespace quorvane {

Result<Json> launch_game_blocking(AppState& state, EventSink& events, const LaunchRequest& request) {
  return launch_pipeline(state, events, request);
}

}  // namespace quorvane
