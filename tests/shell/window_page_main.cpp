// A test-only build of the launcher: the same start-up and window, with the window test's page
// embedded in place of ui/ and the page's console on standard output. QV_TESTPAGE_QUERY is
// handed to the page as its query.
#include <cstdlib>
#include <string>

#include "lib/run.hpp"
#include "shell/gtk_shell.hpp"

int main() {
  quorvane::ShellOptions options;
  options.console_to_stdout = true;
  if (const char* query = std::getenv("QV_TESTPAGE_QUERY")) options.page = std::string("index.html?") + query;
  quorvane::GtkDesktopShell shell(options);
  return quorvane::run(shell, quorvane::embedded_assets());
}
