// The shell after its window is gone: events, minimise and close requests that arrive once the
// window has been destroyed (a game-exit watcher or a pooled command finishing while the
// launcher closes) are dropped instead of reaching the destroyed web view; and the web view's
// helper processes end with the window.
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "lib/app_state.hpp"
#include "lib/command_runner.hpp"
#include "lib/dispatcher.hpp"
#include "lib/run_config.hpp"
#include "platform/shell/gtk_shell.hpp"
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

TEST(ShellTeardown, CallsThatArriveAfterTheWindowIsDestroyedAreDropped) {
  AppState state("http://127.0.0.1:9");
  CommandRunner runner;
  platform::GtkDesktopShell shell;
  Dispatcher dispatcher(state, shell, runner);
  const AppConfig config = build_app_config(embedded_assets());
  // Runs in the window's main loop once it is up: the exit destroys the window at once, and the
  // calls after it are handled in the same turn of the loop, before the loop has ended.
  g_timeout_add(
      300,
      [](gpointer data) -> gboolean {
        auto* window_shell = static_cast<platform::GtkDesktopShell*>(data);
        window_shell->exit(0);
        window_shell->emit("game-exit", Json{{"code", 0}});
        window_shell->minimize();
        window_shell->close();
        return G_SOURCE_REMOVE;
      },
      &shell);
  const auto code = shell.run(config, dispatcher);
  ASSERT_TRUE(code.has_value()) << code.error();
  EXPECT_EQ(*code, 0);
}

TEST(ShellTeardown, TheWebViewsHelperProcessesEndWithTheWindow) {
  AppState state("http://127.0.0.1:9");
  CommandRunner runner;
  platform::GtkDesktopShell shell;
  Dispatcher dispatcher(state, shell, runner);
  const AppConfig config = build_app_config(embedded_assets());
  struct Seen {
    platform::GtkDesktopShell* shell;
    int children_while_up = 0;
  } seen{&shell};
  // The page has loaded by then, so the view has its web and network processes.
  g_timeout_add(
      1500,
      [](gpointer data) -> gboolean {
        auto* at = static_cast<Seen*>(data);
        at->children_while_up = running_children();
        at->shell->exit(0);
        return G_SOURCE_REMOVE;
      },
      &seen);
  const auto code = shell.run(config, dispatcher);
  ASSERT_TRUE(code.has_value()) << code.error();
  ASSERT_GT(seen.children_while_up, 0);
  EXPECT_TRUE(children_end_within(std::chrono::seconds(10))) << running_children() << " still running";
}

}  // namespace
}  // namespace quorvane
