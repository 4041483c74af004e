// The frameless window's frame: no native title bar, the window transparent behind the page,
// and on a compositing desktop a shadow round the page drawn by GTK's client-side decoration.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "lib/run_config.hpp"

namespace quorvane {

// Where the desktop can show it (a compositor, an RGBA visual and, on X11, a window manager that
// reads _GTK_FRAME_EXTENTS), the page gets a shadow in a transparent margin outside its content
// size; elsewhere the window is plainly undecorated, transparent only under a compositor.
void apply_window_frame(GtkWindow* window, WebKitWebView* view, const WindowConfig& config);

}  // namespace quorvane
