/*
 * Fake events are queued on the connection, and settle sends them and pauses 40 ms, which gives
 * the window under test time to react before the next step. The connection is used unchecked, so
 * ok() must hold first.
 */
#include "xtest_input.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <thread>

namespace quorvane::test {

void XInput::settle() {
  XFlush(display_.get());
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
}

void XInput::click(int x, int y) {
  XTestFakeMotionEvent(display_.get(), -1, x, y, 0);
  settle();
  XTestFakeButtonEvent(display_.get(), 1, True, 0);
  settle();
  XTestFakeButtonEvent(display_.get(), 1, False, 0);
  settle();
}

void XInput::drag(int from_x, int from_y, int to_x, int to_y) {
  Display* display = display_.get();
  XTestFakeMotionEvent(display, -1, from_x, from_y, 0);
  settle();
  XTestFakeButtonEvent(display, 1, True, 0);
  XFlush(display);
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  constexpr int kSteps = 10;
  for (int step = 1; step <= kSteps; ++step) {
    // Multiplying before dividing makes the last step land exactly on the target: from 0 to 25 the
    // steps go 2, 5, 7 and so on up to 25.
    XTestFakeMotionEvent(display, -1, from_x + (to_x - from_x) * step / kSteps,
                         from_y + (to_y - from_y) * step / kSteps, 0);
    settle();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  XTestFakeButtonEvent(display, 1, False, 0);
  settle();
}

void XInput::type(std::string_view text) {
  // The keysym name of a letter or digit is the character itself, so it can be passed on as a
  // name.
  for (char c : text) key(std::string(1, c));
}

void XInput::key(const std::string& keysym_name) {
  const KeyCode code = XKeysymToKeycode(display_.get(), XStringToKeysym(keysym_name.c_str()));
  XTestFakeKeyEvent(display_.get(), code, True, 0);
  XTestFakeKeyEvent(display_.get(), code, False, 0);
  settle();
}

}  // namespace quorvane::test
