// The window's icon: the program's mark from icons/, embedded at build time, in the sizes a
// window manager or task bar picks from.
#pragma once

#include <gtk/gtk.h>

#include <span>

#include "lib/run_config.hpp"

namespace quorvane {

// The table generated from the PNG pictures of icons/ at build time.
std::span<const EmbeddedAsset> embedded_icons();

// Gives the window the mark at 16, 32, 48, 64 and 128 pixels: the drawn pictures where there
// is one, the others scaled down from the 128 pixel picture.
void set_window_icons(GtkWindow* window);

}  // namespace quorvane
