// What a message from the page asks the shell for: a window drag, a command call, or nothing it
// does. Plain JSON, no GTK, so the fuzz build reads messages through this same code.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "lib/dispatcher_args.hpp"
#include "util/json.hpp"

namespace quorvane {

struct RefusedMessage {};
struct WindowDrag {};
struct CommandCall {
  std::string name;
  CommandArgs args;
};
using PageMessage = std::variant<RefusedMessage, WindowDrag, CommandCall>;

// No object, a "window" operation other than "drag" and a "cmd" that is no text are refused;
// {"bytes": true} is a call without named arguments, a missing "args" one with none given.
PageMessage read_page_message(const std::optional<Json>& message);

}  // namespace quorvane
