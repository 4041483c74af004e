#include "lib/run.hpp"
#include "shell/gtk_shell.hpp"

int main() {
  // Lives until the process ends, as the state does: a game-exit watcher may still report to it
  // while the program returns (a closed window drops what it is told).
  auto* shell = new quorvane::GtkDesktopShell();
  return quorvane::run(*shell, quorvane::embedded_assets());
}
