/*
 * Stops the run on a broken property, prepares the scratch folder and environment once, and
 * compares paths purely as text. The path checks rest on kernel_components(), which resolves a
 * path without touching the disk, so the files need not exist. fresh_dir() goes through run_dir(),
 * so the environment is set before its folder is made.
 */
#include "fuzz_support.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "support/temp_dir.hpp"

namespace quorvane::fuzz {
namespace {

// "/a/./b/../c" gives a, c. A ".." at the root is dropped, and a relative path is read as if it
// began at the root.
std::vector<std::string> kernel_components(const fs::path& path) {
  std::vector<std::string> parts;
  for (const fs::path& part : fs::path(path.c_str()).relative_path()) {
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part.string());
    }
  }
  return parts;
}

fs::path make_run_dir() {
  // Static, so the folder lasts until the program exits; canonical() then resolves links in its
  // path, which the text-only comparisons could not see through.
  static test::TempDir scratch;
  const fs::path root = fs::canonical(scratch.path());
  for (const char* folder : {"home", "bin"}) fs::create_directories(root / folder);
  ::setenv("QUORVANE_HOME", (root / "home").c_str(), 1);
  ::setenv("HOME", root.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorvane-fuzz-bus", 1);
  ::setenv("PATH", (root / "bin").c_str(), 1);
  for (const char* name :
       {"APPDATA", "DISPLAY", "WAYLAND_DISPLAY", "QUORVANE_API", "QUORVANE_CDN", "QUORVANE_UPDATE_URL", "APPIMAGE"})
    ::unsetenv(name);
  ::umask(022);
  return root;
}

}  // namespace

void violated(std::string_view property, std::string_view detail) {
  std::fprintf(stderr, "\nproperty violated: %.*s\n", static_cast<int>(property.size()), property.data());
  if (!detail.empty()) std::fprintf(stderr, "  %.*s\n", static_cast<int>(detail.size()), detail.data());
  std::abort();
}

const fs::path& run_dir() {
  static const fs::path root = make_run_dir();
  return root;
}

fs::path fresh_dir(std::string_view name) {
  const fs::path folder = run_dir() / name;
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directories(folder);
  return folder;
}

fs::path kernel_path(const fs::path& path) {
  fs::path out("/");
  for (const auto& part : kernel_components(path)) out /= part;
  return out;
}

bool lies_below(const fs::path& base, const fs::path& path, std::size_t min_depth) {
  const auto outer = kernel_components(base);
  const auto inner = kernel_components(path);
  // The size test comes first, since std::equal would otherwise read past a shorter inner. Whole
  // components are compared, so /a/bc is not below /a/b; a min_depth of 0 accepts base itself.
  return inner.size() >= outer.size() + min_depth && std::equal(outer.begin(), outer.end(), inner.begin());
}

bool is_child_of(const fs::path& base, const fs::path& path) {
  return lies_below(base, path) && kernel_components(path).size() == kernel_components(base).size() + 1;
}

}  // namespace quorvane::fuzz
