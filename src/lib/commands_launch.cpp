#include "lib/commands_launch.hpp"

#include <utility>

#include "lib/command_runner.hpp"
#include "lib/launch_pipeline.hpp"
#include "lib/launch_request.hpp"

namespace quorvane::commands {

Result<Json> launch_game(CommandContext& context, const ArgReader& args) {
  auto request = args.with<LaunchRequest>("req", read_launch_request);
  if (!request) return fail(request.error());
  AppState& state = context.state;
  // One launch is prepared at a time; a refused call leaves the running one's flags alone.
  if (!state.begin_launch()) return fail("Запуск уже триває.");
  state.clear_cancel();
  Result<Json> result = run_blocking([&] { return launch_pipeline(state, context.shell, std::move(*request)); });
  state.end_launch();
  return result;
}

}  // namespace quorvane::commands
