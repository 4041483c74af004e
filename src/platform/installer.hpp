// Which downloaded launcher updates are installers, by file name, and how each kind starts.
#pragma once

#include <string_view>

namespace quorvane::platform {

enum class InstallerKind {
  None,           // a new executable that takes the running one's place
  MsiPackage,     // Windows: started through "msiexec" with "/i"
  SetupProgram,   // Windows: a ".exe" named "setup", started as a program
  DesktopPackage  // Linux: a ".deb", opened with the desktop's handler (xdg-open)
};

// The file name is given lower-cased.
inline InstallerKind installer_kind(std::string_view lower_name) {
  if (lower_name.size() <= 3) return InstallerKind::None;
#if defined(_WIN32)
  if (lower_name.ends_with(".msi")) return InstallerKind::MsiPackage;
  if (lower_name.ends_with(".exe") && lower_name.find("setup") != std::string_view::npos)
    return InstallerKind::SetupProgram;
#else
  if (lower_name.ends_with(".deb")) return InstallerKind::DesktopPackage;
#endif
  return InstallerKind::None;
}

}  // namespace quorvane::platform
