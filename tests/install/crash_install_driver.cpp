// One Play of the crash-consistency check, as a program of its own so the check can kill it: the
// whole launch of the build "survival" against the loopback network the check runs, with the
// data directory named by QUORVANE_HOME. Each new progress report is a line "progress
// STAGE|MESSAGE" on standard output; then "launched" and, once the game has ended, "exit CODE";
// or "error TEXT". Exit code 0 only when the game started and ended with 0.
//
// crash_install_driver API_BASE GAME_PORT CA_FILE CONNECT_TO...
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lib/launch_pipeline.hpp"
#include "util/http.hpp"

namespace {

using namespace quorvane;

// Writes each new progress report as a line and keeps the game's exit code.
class LineSink final : public EventSink {
 public:
  void emit(std::string_view event, const nlohmann::json& payload) override {
    std::lock_guard lock(mutex_);
    if (event == "launch-progress") {
      const std::string key = payload.value("stage", "") + "|" + payload.value("message", "");
      if (key != last_key_) std::printf("progress %s\n", key.c_str());
      std::fflush(stdout);
      last_key_ = key;
    } else if (event == "game-exit") {
      exit_code_ = payload.value("code", -1);
      changed_.notify_all();
    }
  }

  std::optional<int> wait_for_exit(std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [this] { return exit_code_.has_value(); });
    return exit_code_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string last_key_;
  std::optional<int> exit_code_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s API_BASE GAME_PORT CA_FILE CONNECT_TO...\n", argv[0]);
    return 64;
  }
  const std::string api_base = argv[1];
  const auto game_port = static_cast<std::uint16_t>(std::stoul(argv[2]));
  set_transport_overrides({std::vector<std::string>(argv + 4, argv + argc), argv[3]});

  AppState state(api_base);
  // Issued for the base in use, so it is always kept.
  (void)state.api().keep_session(api_base, Session{"access-token", "refresh-token", {{"username", "Alex"}}});
  LaunchRequest request;
  request.slug = "survival";
  request.server_name = "Виживання";
  request.host = "127.0.0.1";
  request.port = game_port;
  request.ram_mb = 2048;
  request.servers = {{"Виживання", "127.0.0.1", game_port}};

  LineSink events;
  const auto launched = launch_pipeline(state, events, request);
  if (!launched) {
    std::printf("error %s\n", launched.error().c_str());
    return 1;
  }
  std::printf("launched\n");
  std::fflush(stdout);
  const auto code = events.wait_for_exit(std::chrono::seconds(120));
  std::printf("exit %d\n", code.value_or(-1));
  return code == 0 ? 0 : 2;
}
