// Messages from the page, decoded as the window's script handler decodes them and handed to the
// dispatcher through the shell interface the tests use. Only quick commands run (and unknown
// names); they answer once, before dispatch returns, with a value or a text the page can be
// sent; no message ends the program, the settings file never takes in a secret key, and the
// site the page may open is always the maker's.
#include <algorithm>
#include <array>

#include "fuzz_support.hpp"
#include "lib/commands_quick.hpp"
#include "lib/dispatcher_support.hpp"
#include "lib/settings.hpp"
#include "support/temp_dir.hpp"
#include "util/build_info.hpp"
#include "util/file_io.hpp"
#include "url_oracle.hpp"
#include "util/paths.hpp"
#include "util/json.hpp"

namespace {

using namespace quorvane;

constexpr std::array<std::string_view, 10> kQuickCommands = {
    "get_config", "read_settings", "save_settings", "cancel_launch", "game_status",
    "read_game_log", "open_folder",  "open_site",     "app_minimize", "app_close",
};
constexpr std::size_t kMostMessages = 8;

bool is_quick(std::string_view name) {
  return std::find(kQuickCommands.begin(), kQuickCommands.end(), name) != kQuickCommands.end();
}

// The command name and arguments of a message, as the window's handler reads them; none for a
// message it refuses or one that is not a command call.
std::optional<std::pair<std::string, CommandArgs>> decode(std::string_view text) {
  auto message = parse_json(text);
  if (!message || !message->is_object() || message->contains("window")) return std::nullopt;
  const auto cmd = message->find("cmd");
  if (cmd == message->end() || !cmd->is_string()) return std::nullopt;
  CommandArgs args;
  if (const auto bytes = message->find("bytes"); bytes != message->end() && *bytes == true)
    args.json.reset();
  else if (const auto given = message->find("args"); given != message->end())
    args.json = *given;
  return std::pair{cmd->get<std::string>(), std::move(args)};
}

void check_settings_file() {
  const auto bytes = read_file_bytes(data_dir() / "settings.json");
  if (!bytes) return;
  const auto stored = parse_json(*bytes);
  fuzz::require(stored && stored->is_object(), "settings.json is always a JSON object");
  for (const auto& [key, value] : stored->items())
    fuzz::require(!key.starts_with('_') && key != "password", "settings.json never takes in a secret key", key);
}

void check_site_address(const CommandArgs& args) {
  if (!args.json || !args.json->is_object()) return;
  const auto path = args.json->find("path");
  if (path == args.json->end() || !path->is_string()) return;
  const auto opened = fuzz::parse_url(site_address(path->get<std::string>()));
  fuzz::require(opened && opened->scheme == "https" && opened->host == kMakerDomain,
                "open_site only opens the maker's site", path->get<std::string>());
}

void run_message(test::CommandRig& rig, std::string_view text) {
  auto call = decode(text);
  if (!call || (Dispatcher::is_command(call->first) && !is_quick(call->first))) return;
  const auto& [name, args] = *call;
  if (name == "open_site") check_site_address(args);
  int answers = 0;
  std::optional<Json> reply;
  rig.dispatcher.dispatch(name, args, [&](Result<Json> result) {
    ++answers;
    reply = result ? Json{{"ok", std::move(*result)}} : Json{{"err", result.error()}};
  });
  fuzz::require(answers == 1, "a quick command answers once, before dispatch returns", name);
  (void)json_text(*reply);  // what the window sends back to the page
  if (!Dispatcher::is_command(name))
    fuzz::require(reply->contains("err"), "an unknown name is refused", name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)fuzz::fresh_dir("home");
  test::CommandRig rig;
  const fs::path log = data_dir() / "instances/lobby/logs/launcher-game.log";
  test::write_file(log, "[main/INFO] Loading from " + fuzz::run_dir().string() + "/home\n");
  rig.state.game = RunningGame{"lobby", log, 1700000000, 4242};

  std::string_view rest = fuzz::as_text(data, size);
  for (std::size_t count = 0; count < kMostMessages && !rest.empty(); ++count) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    run_message(rig, rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
    check_settings_file();
    fuzz::require(current_api_base(rig.state.api) == effective_api_base(quorvane::read_settings()),
                  "the API base in use is the one the settings give");
  }
  for (const auto& call : rig.shell.calls())
    fuzz::require(!call.starts_with("exit"), "no quick command ends the program", call);
  return 0;
}
