// Synthetic pointer and key presses on the X display (XTest), for the window tests.
#pragma once

#include <string>
#include <string_view>

#include "x_connection.hpp"

namespace quorvane::test {

class XInput {
 public:
  bool ok() const { return display_.ok(); }
  void click(int x, int y);  // the left button, at root coordinates
  // Presses the left button at one point, waits for the window to take up the drag, moves to the
  // other point in steps and lets go there.
  void drag(int from_x, int from_y, int to_x, int to_y);
  void type(std::string_view text);          // letters and digits only
  void key(const std::string& keysym_name);  // "Return", "Tab", "a", ...

 private:
  void settle();
  XConnection display_;
};

}  // namespace quorvane::test
