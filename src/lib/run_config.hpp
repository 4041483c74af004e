// The application configuration the window is built from: identity, the one window, the
// content security policy and the embedded asset table.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace quorvane {

// One embedded asset: its key ("/index.html"), its zlib stream and its size unpacked.
struct EmbeddedAsset {
  std::string_view key;
  std::string_view compressed;
  std::size_t size = 0;
};

// The table generated from ui/ at build time (defined by the program's generated sources).
std::span<const EmbeddedAsset> embedded_assets();

inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
    "script-src 'self' 'unsafe-inline'; connect-src 'self'";

struct WindowConfig {
  std::string_view label = "main";
  std::string_view title = "Quorvane Launcher";
  std::string_view page = "index.html";
  int width = 1120;
  int height = 700;
  bool resizable = false;
  bool decorations = false;
  bool centred = true;
  bool transparent = true;
  bool shadow = true;  // where the desktop can draw one round a frameless window
};

struct AppConfig {
  std::string_view product_name = "Quorvane Launcher";
  std::string_view identifier = "org.quorvane.launcher";
  std::string_view version;
  WindowConfig window;
  std::string_view content_security_policy = kContentSecurityPolicy;
  std::span<const EmbeddedAsset> assets;
  bool developer_tools = false;  // inspector and context menu: debug builds only
};

AppConfig build_app_config(std::span<const EmbeddedAsset> assets);

}  // namespace quorvane
