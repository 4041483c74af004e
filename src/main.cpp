#include "lib/run.hpp"
#include "platform/shell/gtk_shell.hpp"

int main() {
  quorvane::platform::GtkDesktopShell shell;
  return quorvane::run(shell, quorvane::embedded_assets());
}
