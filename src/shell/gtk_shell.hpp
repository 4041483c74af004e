// The Linux desktop shell: one frameless GTK 3 window with a WebKitGTK 4.1 view, the page
// served from the embedded assets under the app's own scheme, commands through a script message
// handler with reply, events pushed as function calls with the payload as an argument.
// (Windows: a frameless window with WebView2.)
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "lib/shell.hpp"

namespace quorvane {

// The page's origin: "quorvane://app/".
inline constexpr const char* kAppScheme = "quorvane";
inline constexpr const char* kAppOrigin = "quorvane://app";

// Test-only switches, set from C++ before run().
struct ShellOptions {
  bool console_to_stdout = false;  // the page's console messages on standard output
  std::string page;                // a page other than the configured one, with its query/fragment
};

class GtkDesktopShell : public DesktopShell {
 public:
  explicit GtkDesktopShell(ShellOptions options = {});
  ~GtkDesktopShell() override;

  Result<int> run(const AppConfig& config, Dispatcher& dispatcher) override;
  void emit(std::string_view event, const nlohmann::json& payload) override;
  void minimize() override;
  void close() override;
  void exit(int code) override;

  struct Window;

 private:
  ShellOptions options_;
  std::atomic<int> exit_code_{0};
  std::unique_ptr<Window> window_;
};

}  // namespace quorvane
