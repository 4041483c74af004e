// Synthetic pointer and key presses on the X display (XTest), for the window tests.
#pragma once

#include <string>
#include <string_view>

namespace quorvane::test {

class XInput {
 public:
  XInput();  // the display named by DISPLAY
  ~XInput();
  XInput(const XInput&) = delete;
  XInput& operator=(const XInput&) = delete;

  bool ok() const { return display_ != nullptr; }
  void click(int x, int y);  // the left button, at root coordinates
  void type(std::string_view text);  // letters and digits only
  void key(const std::string& keysym_name);  // "Return", "Tab", "a", ...

 private:
  void settle();
  void* display_;
};

}  // namespace quorvane::test
