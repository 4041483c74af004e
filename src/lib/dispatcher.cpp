#include "lib/dispatcher.hpp"

#include <array>

#include "lib/commands_account.hpp"
#include "lib/commands_image.hpp"
#include "lib/commands_launch.hpp"
#include "lib/commands_quick.hpp"
#include "lib/commands_report.hpp"
#include "util/text.hpp"

namespace quorvane {
namespace {

struct Command {
  std::string_view name;
  CommandKind kind;
  CommandBody body;
};

using enum CommandKind;

// Every command the page can call: adding one is a row here and its body.
constexpr std::array kCommands = {
    Command{"get_config", Quick, commands::get_config},
    Command{"read_settings", Quick, commands::read_settings},
    Command{"save_settings", Quick, commands::save_settings},
    Command{"cancel_launch", Quick, commands::cancel_launch},
    Command{"game_status", Quick, commands::game_status},
    Command{"read_game_log", Quick, commands::read_game_log},
    Command{"open_folder", Quick, commands::open_folder},
    Command{"open_site", Quick, commands::open_site},
    Command{"app_minimize", Quick, commands::app_minimize},
    Command{"app_close", Quick, commands::app_close},
    Command{"auth_login", Pooled, commands::auth_login},
    Command{"auth_restore", Pooled, commands::auth_restore},
    Command{"auth_logout", Pooled, commands::auth_logout},
    Command{"auth_me", Pooled, commands::auth_me},
    Command{"api_servers", Pooled, commands::api_servers},
    Command{"api_news", Pooled, commands::api_news},
    Command{"api_manifest", Pooled, commands::api_manifest},
    Command{"fetch_image", Pooled, commands::fetch_image},
    Command{"launch_game", Pooled, commands::launch_game},
    Command{"send_crash_report", Pooled, commands::send_crash_report},
    Command{"check_update", Pooled, commands::check_update},
    Command{"install_update", Pooled, commands::install_update},
};

const Command* find_command(std::string_view name) {
  for (const auto& command : kCommands)
    if (command.name == name) return &command;
  return nullptr;
}

}  // namespace

Dispatcher::~Dispatcher() { runner_.wait_idle(); }

bool Dispatcher::is_command(std::string_view name) { return find_command(name) != nullptr; }

bool Dispatcher::is_quick(std::string_view name) {
  const Command* command = find_command(name);
  return command && command->kind == Quick;
}

bool Dispatcher::handle(std::string_view name, CommandArgs args, Reply reply) {
  const Command* command = find_command(name);
  if (!command) return false;
  if (command->kind == Quick) {
    // Decoded and answered here, before the handler returns. A throw from the body is a broken
    // invariant and goes on to the caller.
    const ArgReader reader(command->name, args);
    reply(command->body(context_, reader));
    return true;
  }
  // Pooled: decoding and the body run in the task; the handler only starts it, or answers
  // itself when the task cannot start.
  auto started = runner_.spawn([this, command, args = std::move(args), reply] {
    const ArgReader reader(command->name, args);
    reply(run_blocking([&] { return command->body(context_, reader); }));
  });
  if (!started) reply(fail(started.error()));
  return true;
}

void Dispatcher::dispatch(std::string_view name, CommandArgs args, Reply reply) {
  if (handle(name, std::move(args), reply)) return;
  reply(fail(fill("Command {} not found", {name})));
}

}  // namespace quorvane
