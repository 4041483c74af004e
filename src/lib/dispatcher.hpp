// The one command handler: the command table with each command's name, kind and body; quick
// commands answered on the calling thread, pooled ones handed to the runner.
#pragma once

#include <functional>
#include <string_view>

#include "lib/app_state.hpp"
#include "lib/command.hpp"
#include "lib/command_runner.hpp"
#include "lib/dispatcher_args.hpp"
#include "lib/shell.hpp"
#include "platform/result.hpp"
#include "util/json.hpp"

namespace quorvane {

// Settles the page's call: a JSON value, or the error text it is rejected with. Called once,
// from any thread.
using Reply = std::function<void(Result<Json>)>;

class Dispatcher {
 public:
  Dispatcher(AppState& state, Shell& shell, CommandRunner& runner) : context_{state, shell}, runner_(runner) {}
  // Waits for the pooled calls still running: they use this dispatcher until they answer.
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // False for a name that is no command (nothing answered); true when the call has been
  // answered or its task started.
  bool handle(std::string_view name, CommandArgs args, Reply reply);
  // handle(), answering an unknown name with "Command {} not found".
  void dispatch(std::string_view name, CommandArgs args, Reply reply);
  // One of the names in the command table, matched exactly.
  static bool is_command(std::string_view name);
  // One of the table's quick commands, answered before handle() returns.
  static bool is_quick(std::string_view name);

 private:
  CommandContext context_;
  CommandRunner& runner_;
};

}  // namespace quorvane
