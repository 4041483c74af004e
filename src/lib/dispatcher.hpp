// The one command handler: the 22 command names, their arguments, quick commands answered on
// the calling thread, pooled ones handed to the runner.
#pragma once

#include <functional>
#include <mutex>
#include <string_view>

#include "lib/app_state.hpp"
#include "lib/command_runner.hpp"
#include "lib/dispatcher_args.hpp"
#include "lib/shell.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace quorvane {

// Settles the page's call: a JSON value, or the error text it is rejected with. Called once,
// from any thread.
using Reply = std::function<void(Result<Json>)>;

class Dispatcher {
 public:
  Dispatcher(AppState& state, Shell& shell, CommandRunner& runner) : state_(state), shell_(shell), runner_(runner) {}
  // Waits for the pooled calls still running: they use this dispatcher until they answer.
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // False for a name that is no command (nothing answered); true when the call has been
  // answered or its task started.
  bool handle(std::string_view name, CommandArgs args, Reply reply);
  // handle(), answering an unknown name with "Command {} not found".
  void dispatch(std::string_view name, CommandArgs args, Reply reply);
  // One of the 22 names, matched exactly.
  static bool is_command(std::string_view name);

 private:
  struct Entry;
  static const Entry* find(std::string_view name);

  Result<Json> get_config(const ArgReader& args);
  Result<Json> read_settings(const ArgReader& args);
  Result<Json> save_settings(const ArgReader& args);
  Result<Json> cancel_launch(const ArgReader& args);
  Result<Json> game_status(const ArgReader& args);
  Result<Json> read_game_log(const ArgReader& args);
  Result<Json> open_folder(const ArgReader& args);
  Result<Json> open_site(const ArgReader& args);
  Result<Json> app_minimize(const ArgReader& args);
  Result<Json> app_close(const ArgReader& args);
  Result<Json> auth_login(const ArgReader& args);
  Result<Json> auth_restore(const ArgReader& args);
  Result<Json> auth_logout(const ArgReader& args);
  Result<Json> auth_me(const ArgReader& args);
  Result<Json> api_servers(const ArgReader& args);
  Result<Json> api_news(const ArgReader& args);
  Result<Json> api_manifest(const ArgReader& args);
  Result<Json> fetch_image(const ArgReader& args);
  Result<Json> launch_game(const ArgReader& args);
  Result<Json> send_crash_report(const ArgReader& args);
  Result<Json> check_update(const ArgReader& args);
  Result<Json> install_update(const ArgReader& args);

  AppState& state_;
  Shell& shell_;
  CommandRunner& runner_;
  std::mutex install_mutex_;  // two install_update calls run one after the other
};

}  // namespace quorvane
