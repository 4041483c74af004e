/*
 * Looks at and paints the X screen over the one connection in display_. The methods use that
 * connection unchecked, so ok() must hold before they are called. The window manager check builds
 * on cardinals, passing it the root window's id as text.
 */
#include "x_desktop.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <sstream>

namespace quorvane::test {

std::optional<std::vector<std::uint32_t>> XDesktop::cardinals(const std::string& window_id, const std::string& name) {
  Display* display = display_.get();
  const Window window = std::stoul(window_id, nullptr, 16);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, left = 0;
  unsigned char* data = nullptr;
  const Atom property = XInternAtom(display, name.c_str(), False);
  // A property that is not set still comes back as Success, with type None, so both are checked.
  // The length limit counts 32-bit units: 1 << 20 of them is 4 MiB.
  if (XGetWindowProperty(display, window, property, 0, 1L << 20, False, AnyPropertyType, &type, &format, &count, &left,
                         &data) != Success ||
      type == None || format != 32) {
    if (data) XFree(data);
    return std::nullopt;
  }
  // Xlib hands 32-bit items over as longs.
  const auto* items = reinterpret_cast<const unsigned long*>(data);
  // Each long is narrowed to its low 32 bits; where long has 64, reading the buffer as uint32_t
  // would split the items.
  std::vector<std::uint32_t> values(items, items + count);
  XFree(data);
  return values;
}

void XDesktop::paint_background(Rgb colour) {
  Display* display = display_.get();
  const int screen = DefaultScreen(display);
  const Window root = RootWindow(display, screen);
  const Pixmap picture = XCreatePixmap(display, root, 8, 8, DefaultDepth(display, screen));
  GC gc = XCreateGC(display, picture, 0, nullptr);
  // Puts red in the top byte of a 24-bit pixel, the layout pixel() reads back: {255, 128, 0}
  // becomes 0xff8000.
  XSetForeground(display, gc, static_cast<unsigned long>(colour.r << 16 | colour.g << 8 | colour.b));
  XFillRectangle(display, picture, gc, 0, 0, 8, 8);
  XFreeGC(display, gc);
  // Compositors tile the picture these properties name; the X server tiles the background.
  for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"})
    XChangeProperty(display, root, XInternAtom(display, name, False), XA_PIXMAP, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&picture), 1);
  XSetWindowBackgroundPixmap(display, root, picture);
  XClearWindow(display, root);
  // Without this the server would free the picture when the connection closes, and the root
  // properties would name a pixmap that is gone.
  XSetCloseDownMode(display, RetainPermanent);
  XSync(display, False);
}

Rgb XDesktop::pixel(int x, int y) {
  Display* display = display_.get();
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
  // Real channels lie in 0..255, so -1 cannot equal a colour read from the screen.
  if (!image) return {-1, -1, -1};
  const unsigned long value = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return {static_cast<int>(value >> 16 & 0xff), static_cast<int>(value >> 8 & 0xff), static_cast<int>(value & 0xff)};
}

bool XDesktop::compositor_running() {
  Display* display = display_.get();
  const std::string selection = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
  return XGetSelectionOwner(display, XInternAtom(display, selection.c_str(), False)) != None;
}

bool XDesktop::window_manager_reads_frame_extents() {
  Display* display = display_.get();
  const std::string selection = "WM_S" + std::to_string(DefaultScreen(display));
  // Ownership is asked first, so a _NET_SUPPORTED list left on the root by a manager that has gone
  // does not count.
  if (XGetSelectionOwner(display, XInternAtom(display, selection.c_str(), False)) == None) return false;
  std::ostringstream root;
  root << "0x" << std::hex << DefaultRootWindow(display);
  const auto supported = cardinals(root.str(), "_NET_SUPPORTED");
  const auto wanted = static_cast<std::uint32_t>(XInternAtom(display, "_GTK_FRAME_EXTENTS", False));
  return supported && std::find(supported->begin(), supported->end(), wanted) != supported->end();
}

}  // namespace quorvane::test
