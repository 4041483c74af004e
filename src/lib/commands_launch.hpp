// launch_game's body: the launch pipeline for one request, one launch prepared at a time.
#pragma once

#include "lib/command.hpp"

namespace quorvane::commands {

// Runs the launch of `req` unless another is being prepared ("Запуск уже триває.").
Result<Json> launch_game(CommandContext& context, const ArgReader& args);

}  // namespace quorvane::commands
