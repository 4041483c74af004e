#include "shell/window_icon.hpp"

#include <string_view>
#include <utility>

#include "lib/run_assets.hpp"
#include "shell/glib_owners.hpp"

namespace quorvane {

namespace {

// The embedded PNG under that key as a picture; null when it is missing or does not decode.
GObjectPtr<GdkPixbuf> embedded_picture(std::string_view key) {
  for (const auto& asset : embedded_icons()) {
    if (asset.key != key) continue;
    const auto bytes = unpack_asset(asset);
    if (!bytes) return nullptr;
    // The stream reads the unpacked bytes in place; the picture is decoded before they go.
    const GObjectPtr<GInputStream> stream(
        g_memory_input_stream_new_from_data(bytes->data(), static_cast<gssize>(bytes->size()), nullptr));
    return GObjectPtr<GdkPixbuf>(gdk_pixbuf_new_from_stream(stream.get(), nullptr, nullptr));
  }
  return nullptr;
}

}  // namespace

void set_window_icons(GtkWindow* window) {
  GObjectPtr<GdkPixbuf> large = embedded_picture("/128x128.png");
  GObjectList icons;
  for (const char* key : {"/16x16.png", "/32x32.png"})
    if (auto picture = embedded_picture(key)) icons.append(std::move(picture));
  if (large) {
    for (const int size : {48, 64})
      if (GObjectPtr<GdkPixbuf> scaled{gdk_pixbuf_scale_simple(large.get(), size, size, GDK_INTERP_HYPER)})
        icons.append(std::move(scaled));
    icons.append(std::move(large));
  }
  gtk_window_set_icon_list(window, icons.get());  // the window takes references of its own
}

}  // namespace quorvane
