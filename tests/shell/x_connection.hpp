// One connection to the X display named by DISPLAY, closed with its owner; the window tests'
// desktop and input helpers each hold one.
#pragma once

#include <memory>

struct _XDisplay;  // Xlib's Display, kept out of the tests that only use the helpers

namespace quorvane::test {

class XConnection {
 public:
  XConnection();

  bool ok() const { return display_ != nullptr; }
  _XDisplay* get() const { return display_.get(); }

 private:
  struct Close {
    void operator()(_XDisplay* display) const;
  };
  std::unique_ptr<_XDisplay, Close> display_;
};

}  // namespace quorvane::test
