#include "shell/window_frame.hpp"

#include <gdk/gdkx.h>

#include "shell/glib_owners.hpp"

namespace quorvane {

namespace {

// The shadow sits evenly round the page, so centring the whole window centres the page too.
constexpr const char* kShadowStyle =
    "window.quorvane-frame { background-color: transparent; }\n"
    "window.quorvane-frame decoration, window.quorvane-frame decoration:backdrop {\n"
    "  margin: 0; border-radius: 0;\n"
    "  box-shadow: 0 0 12px 2px rgba(0, 0, 0, 0.45), 0 0 0 1px rgba(0, 0, 0, 0.35);\n"
    "}\n";

bool is_composited(GdkScreen* screen) { return gdk_screen_is_composited(screen) && gdk_screen_get_rgba_visual(screen); }

// GTK draws a client-side shadow only where the window manager takes the margin as outside the
// window; without that it would put a solid border round the page instead.
bool can_draw_client_shadow(GdkScreen* screen) {
  if (!is_composited(screen)) return false;
  if (!GDK_IS_X11_SCREEN(screen)) return true;
  return gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_GTK_FRAME_EXTENTS"));
}

void clear_view_background(WebKitWebView* view) {
  const GdkRGBA clear = {0, 0, 0, 0};
  webkit_web_view_set_background_color(view, &clear);
}

// Client-side decoration with an empty, hidden title bar: GTK then picks the RGBA visual, draws
// the decoration's shadow in the margin and tells the window manager about it.
void add_client_shadow(GtkWindow* window, WebKitWebView* view) {
  const GObjectPtr<GtkCssProvider> style(gtk_css_provider_new());
  gtk_css_provider_load_from_data(style.get(), kShadowStyle, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gtk_window_get_screen(window), GTK_STYLE_PROVIDER(style.get()),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  gtk_style_context_add_class(gtk_widget_get_style_context(GTK_WIDGET(window)), "quorvane-frame");
  GtkWidget* title_bar = gtk_event_box_new();
  gtk_widget_set_no_show_all(title_bar, TRUE);
  gtk_window_set_titlebar(window, title_bar);  // the window sinks the floating bar and owns it
  clear_view_background(view);
}

void make_transparent(GtkWindow* window, WebKitWebView* view) {
  GdkScreen* screen = gtk_window_get_screen(window);
  if (!is_composited(screen)) return;
  gtk_widget_set_visual(GTK_WIDGET(window), gdk_screen_get_rgba_visual(screen));
  gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
  clear_view_background(view);
}

}  // namespace

void apply_window_frame(GtkWindow* window, WebKitWebView* view, const WindowConfig& config) {
  if (!config.decorations && config.shadow && config.transparent &&
      can_draw_client_shadow(gtk_window_get_screen(window))) {
    add_client_shadow(window, view);
    return;
  }
  gtk_window_set_decorated(window, config.decorations);
  if (config.transparent) make_transparent(window, view);
}

}  // namespace quorvane
