// What the command layer needs of the window: events to the page, minimise, close, exit; and
// the desktop shell that runs the window for start-up.
#pragma once

#include "platform/result.hpp"
#include "util/events.hpp"

namespace quorvane {

class Dispatcher;
struct AppConfig;

class Shell : public EventSink {
 public:
  virtual void minimize() = 0;
  virtual void close() = 0;
  // Ends the program with the code once the current command has answered.
  virtual void exit(int code) = 0;
};

class DesktopShell : public Shell {
 public:
  // Opens the window from the configuration, serves the page and hands every command to the
  // dispatcher until the application ends; the exit code, or an error when the window or its
  // web view cannot be made.
  virtual Result<int> run(const AppConfig& config, Dispatcher& dispatcher) = 0;
};

}  // namespace quorvane
