// The shell after its window is gone: events, minimise and close requests that arrive once the
// window has been destroyed (a game-exit watcher or a pooled command finishing while the
// launcher closes) are dropped instead of reaching the destroyed web view; and the web view's
// helper processes end with the window.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "lib/app_state.hpp"
#include "lib/command_runner.hpp"
#include "lib/dispatcher.hpp"
#include "lib/run_config.hpp"
#include "platform/result.hpp"
#include "shell/gtk_shell.hpp"
#include "util/json.hpp"

namespace quorvane {
namespace {

// The processes this one started that are still running (zombies not counted).
int running_children() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (name) state ppid ...": the name may hold spaces and parentheses.
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    char state = 0;
    pid_t parent = 0;
    if (rest >> state >> parent && parent == getpid() && state != 'Z') ++count;
  }
  return count;
}

// The helper processes end once the main loop has handled the web context's release, so the
// loop keeps turning while this waits.
bool children_end_within(std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (running_children() > 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

class ShellTeardown : public ::testing::Test {
 protected:
  // Runs the window; step is called in its main loop after the delay.
  Result<int> run_calling_after(guint delay_ms, std::function<void()> step) {
    g_timeout_add(
        delay_ms,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        &step);
    return shell_.run(config_, dispatcher_);
  }

  AppState state_{"http://127.0.0.1:9"};
  CommandRunner runner_;
  GtkDesktopShell shell_;
  Dispatcher dispatcher_{state_, shell_, runner_};
  const AppConfig config_ = build_app_config(embedded_assets());
};

TEST_F(ShellTeardown, CallsThatArriveAfterTheWindowIsDestroyedAreDropped) {
  // The exit destroys the window at once, and the calls after it are handled in the same turn
  // of the loop, before the loop has ended.
  const auto code = run_calling_after(300, [this] {
    shell_.exit(0);
    shell_.emit("game-exit", Json{{"code", 0}});
    shell_.minimize();
    shell_.close();
  });
  ASSERT_TRUE(code.has_value()) << code.error();
  EXPECT_EQ(*code, 0);
}

TEST_F(ShellTeardown, TheWebViewsHelperProcessesEndWithTheWindow) {
  int children_while_up = 0;
  // The page has loaded by then, so the view has its web and network processes.
  const auto code = run_calling_after(1500, [&] {
    children_while_up = running_children();
    shell_.exit(0);
  });
  ASSERT_TRUE(code.has_value()) << code.error();
  ASSERT_GT(children_while_up, 0);
  EXPECT_TRUE(children_end_within(std::chrono::seconds(10))) << running_children() << " still running";
}

}  // namespace
}  // namespace quorvane
