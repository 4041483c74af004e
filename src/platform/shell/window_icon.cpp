/*
 * Gives a window its icon list from embedded PNGs: the 16 and 32 pixel pictures as they are, 48
 * and 64 scaled down from the 128 one, then that one itself. Pictures that cannot be loaded are
 * left out.
 */
#include "platform/shell/window_icon.hpp"

#include <string_view>

#include "lib/run_assets.hpp"

namespace quorvane::platform {

namespace {

// The embedded PNG under that key as a picture; null when it is missing or does not decode.
GdkPixbuf* embedded_picture(std::string_view key) {
  for (const auto& asset : embedded_icons()) {
    if (asset.key != key) continue;
    const auto bytes = unpack_asset(asset);
    if (!bytes) return nullptr;
    // The stream borrows the bytes without copying them, so they must outlive it; decoding ends
    // before this function returns.
    GInputStream* stream = g_memory_input_stream_new_from_data(bytes->data(), static_cast<gssize>(bytes->size()), nullptr);
    GdkPixbuf* picture = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr);
    g_object_unref(stream);
    return picture;
  }
  return nullptr;
}

}  // namespace

void set_window_icons(GtkWindow* window) {
  GdkPixbuf* large = embedded_picture("/128x128.png");
  GList* icons = nullptr;
  for (const char* key : {"/16x16.png", "/32x32.png"})
    if (GdkPixbuf* picture = embedded_picture(key)) icons = g_list_append(icons, picture);
  if (large) {
    for (const int size : {48, 64})
      if (GdkPixbuf* scaled = gdk_pixbuf_scale_simple(large, size, size, GDK_INTERP_HYPER))
        icons = g_list_append(icons, scaled);
    icons = g_list_append(icons, large);
  }
  gtk_window_set_icon_list(window, icons);
  // GTK keeps references of its own, so ours are released with the list, the one to large
  // included.
  g_list_free_full(icons, g_object_unref);
}

}  // namespace quorvane::platform
