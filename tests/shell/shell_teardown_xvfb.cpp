// The shell after its window is gone: events, minimise and close requests that arrive once the
// window has been destroyed (a game-exit watcher or a pooled command finishing while the
// launcher closes) are dropped instead of reaching the destroyed web view.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include "lib/app_state.hpp"
#include "lib/command_runner.hpp"
#include "lib/dispatcher.hpp"
#include "lib/run_config.hpp"
#include "platform/shell/gtk_shell.hpp"
#include "util/json.hpp"

namespace quorvane {
namespace {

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

}  // namespace
}  // namespace quorvane
