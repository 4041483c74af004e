// The crash report and update commands' bodies.
#pragma once

#include "lib/command.hpp"

namespace quorvane::commands {

// Posts the report on the last started game with exit `code`, the optional `crashReport` file
// (read only inside the data directory) and the player's `note`; {"sent": true}.
Result<Json> send_crash_report(CommandContext& context, const ArgReader& args);
// The UpdateInfo for the running version.
Result<Json> check_update(CommandContext& context, const ArgReader& args);
// Downloads the update, applies it and ends the program with code 0.
Result<Json> install_update(CommandContext& context, const ArgReader& args);

}  // namespace quorvane::commands
