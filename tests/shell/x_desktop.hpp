// The X display as the window tests look at it: a window's cardinal properties, the desktop's
// background, the pixels on screen, and whether a compositor and a window manager run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "x_connection.hpp"

namespace quorvane::test {

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

class XDesktop {
 public:
  bool ok() const { return display_.ok(); }
  // A 32-bit property of the window with that id ("0x400003"); none when it is not set.
  std::optional<std::vector<std::uint32_t>> cardinals(const std::string& window_id, const std::string& name);
  // Fills the desktop with one colour, kept after this connection closes and shown by compositors.
  void paint_background(Rgb colour);
  Rgb pixel(int x, int y);  // root coordinates, as composited on screen
  bool compositor_running();
  bool window_manager_reads_frame_extents();  // one that tells _GTK_FRAME_EXTENTS as supported

 private:
  XConnection display_;
};

}  // namespace quorvane::test
