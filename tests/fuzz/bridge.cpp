// Messages from the page, read by the window's own message reader and handed to the
// dispatcher through the shell interface the tests use. Only quick commands run (and unknown
// names); they answer once, before dispatch returns, with a value or a text the page can be
// sent; no message ends the program, the settings file never takes in a secret key, and the
// desktop is only asked to open the maker's site or a folder inside the data folder (a
// recording opener stands in for xdg-open).
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>
#include <variant>

#include "fuzz_support.hpp"
#include "lib/dispatcher_support.hpp"
#include "lib/settings.hpp"
#include "shell/page_message.hpp"
#include "support/temp_dir.hpp"
#include "url_oracle.hpp"
#include "util/build_info.hpp"
#include "util/file_io.hpp"
#include "util/json.hpp"
#include "util/paths.hpp"

namespace {

using namespace quorvane;

constexpr std::size_t kMostMessages = 8;
constexpr auto kOpenerWait = std::chrono::seconds(5);

void check_settings_file() {
  const auto bytes = read_file_bytes(data_dir() / "settings.json");
  if (!bytes) return;
  const auto stored = parse_json(*bytes);
  fuzz::require(stored && stored->is_object(), "settings.json is always a JSON object");
  for (const auto& [key, value] : stored->items())
    fuzz::require(!key.starts_with('_') && key != "password", "settings.json never takes in a secret key", key);
}

fs::path opened_record() { return fuzz::run_dir() / "opened.txt"; }

// An xdg-open first on PATH that records what it is given, one line per run.
void install_opener() {
  const fs::path opener = fuzz::run_dir() / "bin/xdg-open";
  if (fs::exists(opener)) return;
  test::write_file(opener, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened_record().string() + "'\n");
  fs::permissions(opener, fs::perms::owner_all);
}

std::vector<std::string> opened_lines() {
  std::vector<std::string> lines;
  std::istringstream in(test::read_file(opened_record()));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Waits (bounded) for the openers started by this input, which run on their own, then checks
// what each was given.
void check_opened(std::size_t opens) {
  const auto until = std::chrono::steady_clock::now() + kOpenerWait;
  while (opened_lines().size() < opens && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const auto lines = opened_lines();
  fuzz::require(lines.size() == opens, "every open the dispatcher reports has run once");
  for (const auto& line : lines) {
    const auto url = fuzz::parse_url(line);
    const bool own_site = url && url->scheme == "https" && url->host == kMakerDomain && line.starts_with("https://");
    fuzz::require(own_site || fuzz::lies_below(data_dir(), line, 0),
                  "the desktop only opens the maker's site or a folder of the data folder", line);
  }
  std::error_code ec;
  fs::remove(opened_record(), ec);
}

// Runs one message; true when it had the desktop open something.
bool run_message(test::CommandRig& rig, std::string_view text) {
  // A window drag has no window to move here.
  const auto message = read_page_message(parse_json(text));
  const auto* call = std::get_if<CommandCall>(&message);
  if (!call || (Dispatcher::is_command(call->name) && !Dispatcher::is_quick(call->name))) return false;
  const auto& [name, args] = *call;
  int answers = 0;
  std::optional<Json> reply;
  rig.dispatcher.dispatch(name, args, [&](Result<Json> result) {
    ++answers;
    reply = result ? Json{{"ok", std::move(*result)}} : Json{{"err", result.error()}};
  });
  fuzz::require(answers == 1, "a quick command answers once, before dispatch returns", name);
  (void)json_text(*reply);  // what the window sends back to the page
  if (!Dispatcher::is_command(name)) fuzz::require(reply->contains("err"), "an unknown name is refused", name);
  return (name == "open_site" || name == "open_folder") && reply->contains("ok");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)fuzz::fresh_dir("home");
  install_opener();
  test::CommandRig rig;
  const fs::path log = data_dir() / "instances/lobby/logs/launcher-game.log";
  test::write_file(log, "[main/INFO] Loading from " + fuzz::run_dir().string() + "/home\n");
  rig.state.record_game(RunningGame{"lobby", log, 1700000000, 4242});

  std::string_view rest = fuzz::as_text(data, size);
  std::size_t opens = 0;
  for (std::size_t count = 0; count < kMostMessages && !rest.empty(); ++count) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    opens += run_message(rig, rest.substr(0, end)) ? 1 : 0;
    rest.remove_prefix(std::min(end + 1, rest.size()));
    check_settings_file();
    fuzz::require(rig.state.api().current_api_base() == effective_api_base(quorvane::read_settings()),
                  "the API base in use is the one the settings give");
  }
  check_opened(opens);
  for (const auto& call : rig.shell.calls())
    fuzz::require(!call.starts_with("exit"), "no quick command ends the program", call);
  return 0;
}
