// What the command layer needs of the window: events to the page, minimise, close, exit.
#pragma once

#include "util/events.hpp"

namespace quorvane {

class Shell : public EventSink {
 public:
  virtual void minimize() = 0;
  virtual void close() = 0;
  // Ends the program with the code once the current command has answered.
  virtual void exit(int code) = 0;
};

}  // namespace quorvane
