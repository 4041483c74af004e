/*
 * Finds the launcher's data directory, derives the instance, version and asset folders from it,
 * and turns outside names and manifest paths into paths under a base folder. The three folder
 * functions ask data_dir() on every call, so the environment and the disk are consulted each time
 * and no result is kept here. launcher_exe_path() serves both the portable lookup and the clean-up
 * after an update. Names are repaired by replacing or dropping characters, while manifest paths
 * are refused with an error.
 */
#include "util/paths.hpp"

#include <system_error>
#include <vector>

#include "platform/os.hpp"
#include "util/env.hpp"
#include "util/text.hpp"
#include "util/utf8.hpp"

namespace quorvane {
namespace {

// symlink_status does not follow links, so a dangling link still counts as present; a path that
// cannot be examined counts as absent.
bool exists_at(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

// The last resort is the relative ".", which data_dir() turns into an absolute path.
fs::path user_base_dir() {
  if (auto appdata = platform::app_data_env(); appdata && is_valid_utf8(*appdata)) return fs::path(*appdata);
  if (auto profile = platform::user_profile_dir()) return *profile;
  return fs::path(".");
}

bool is_name_char(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
}

std::string keep_chars(std::string_view text, bool (*keep)(char)) {
  std::string out;
  for (char c : text)
    if (keep(c)) out += c;
  return out;
}

// The first match wins: the QUORVANE_HOME override, portable data, then the per-user folder. The
// rename is tried only while ".quorvane" is absent, so existing data is not replaced.
fs::path locate_data_dir() {
  if (auto home = env_override("QUORVANE_HOME")) return fs::path(*home);
  if (auto portable = portable_data_dir()) return *portable;
  const fs::path base = user_base_dir();
  const fs::path current = base / ".quorvane";
  if (exists_at(current)) return current;
  const fs::path legacy = base / ".zerbanic";
  std::error_code ec;
  if (fs::is_directory(legacy, ec)) {
    fs::rename(legacy, current, ec);
    // A failed rename leaves the data where it was, so the old folder stays in use and the next
    // call tries again.
    if (ec) return legacy;
  }
  return current;
}

}  // namespace

// Made absolute here, once: the game runs in its instance folder, where a relative data
// directory in its classpath and arguments would name files that are not there.
fs::path data_dir() {
  const fs::path located = locate_data_dir();
  std::error_code ec;
  fs::path absolute = fs::absolute(located, ec);
  return ec ? located : absolute;
}

std::optional<fs::path> launcher_exe_path() {
  // Inside an AppImage the running binary lies in a temporary mount, while APPIMAGE names the
  // image file itself. A value that names no regular file is ignored.
  if (auto appimage = env_text("APPIMAGE")) {
    std::error_code ec;
    if (fs::is_regular_file(*appimage, ec)) return fs::path(*appimage);
  }
  return platform::running_executable_path();
}

// With "/opt/q/app" as the executable and a regular file "/opt/q/portable.flag", the result is
// "/opt/q/Quorvane-data"; the folder itself is not created here.
std::optional<fs::path> portable_data_dir() {
  auto exe = launcher_exe_path();
  if (!exe || !exe->has_parent_path()) return std::nullopt;
  const fs::path parent = exe->parent_path();
  std::error_code ec;
  if (fs::is_regular_file(parent / "portable.flag", ec)) return parent / "Quorvane-data";
  return std::nullopt;
}

// replace_extension changes its object, hence the copy: "app.exe" gives "app.old", and "app" gives
// "app.old" too.
fs::path moved_aside_path(const fs::path& exe) { return fs::path(exe).replace_extension("old"); }

fs::path update_new_path(const fs::path& exe) {
  fs::path path = exe;
  // += adds to the file name without a separator, so "app.exe" becomes "app.exe.update-new" in the
  // same folder.
  path += ".update-new";
  return path;
}

void remove_old_executable() {
  if (auto exe = launcher_exe_path()) {
    std::error_code ec;
    fs::remove(moved_aside_path(*exe), ec);
    fs::remove(update_new_path(*exe), ec);
  }
}

fs::path instance_dir(std::string_view name) { return data_dir() / "instances" / sanitize_name(name); }
fs::path versions_dir() { return data_dir() / "versions"; }
fs::path assets_dir() { return data_dir() / "assets"; }

// Dots are stripped from both ends after the replacement, inner ones stay: "..Мир 1." becomes
// "..____1." and then "____1".
std::string sanitize_name(std::string_view text) {
  std::string out;
  // One "_" per character; a byte that starts no valid character counts as one.
  for (std::size_t pos = 0; pos < text.size();) {
    const Utf8Char c = decode_utf8_at(text, pos);
    const std::size_t len = c.valid ? c.length : 1;
    out += (len == 1 && is_name_char(static_cast<unsigned char>(text[pos]))) ? text[pos] : '_';
    pos += len;
  }
  const auto first = out.find_first_not_of('.');
  // Empty text and text of dots alone end here, so the result is never empty and the search from
  // the end below must find a character.
  if (first == std::string::npos) return "server";
  out = out.substr(first, out.find_last_not_of('.') - first + 1);
  return out;
}

namespace {

// A NUL byte is shown as the escape a manifest would write for it, never as a raw byte.
Result<fs::path> refuse_path(std::string_view text) {
  std::string shown;
  for (char c : text) shown += c == '\0' ? std::string_view("\\u0000") : std::string_view(&c, 1);
  return fail("Небезпечний шлях у маніфесті: " + shown);
}

}  // namespace

Result<fs::path> safe_join(const fs::path& base, std::string_view relative) {
  // Captures the argument rather than the normalized copy, so the error shows the path as the
  // manifest spelled it.
  auto refuse = [&] { return refuse_path(relative); };
  std::string text(relative);
  for (char& c : text)
    if (c == '\\') c = '/';
  // The system reads a path only up to a NUL byte, so what follows one would never be checked.
  if (text.empty() || text.front() == '/' || text.find('\0') != std::string::npos) return refuse();
  const auto is_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  // A leading "/" or a drive has to go before the join: fs::path's "/" operator drops the base
  // when the right side has a root of its own.
  if (text.size() >= 2 && is_letter(text[0]) && text[1] == ':') return refuse();
  std::vector<std::string_view> parts;
  // Empty parts are skipped: "a//b" gives "a" and "b". The last step sets pos to size + 1, which
  // ends the loop. The parts are views into text, so text must not change from here on.
  for (std::size_t pos = 0; pos <= text.size();) {
    const std::size_t next = std::min(text.find('/', pos), text.size());
    if (next > pos) parts.emplace_back(std::string_view(text).substr(pos, next - pos));
    pos = next + 1;
  }
  // Only a first "." is refused; "a/./b" passes, whereas ".." is refused at any position.
  if (parts.empty() || parts.front() == ".") return refuse();
  for (auto part : parts)
    if (part == "..") return refuse();
  return base / text;
}

Result<fs::path> safe_join_name(const fs::path& base, std::string_view name) {
  // Separators are tested here because safe_join accepts "a/b"; empty names and NUL bytes are left
  // to it.
  if (name == "." || name == ".." || name.find_first_of("/\\:") != std::string_view::npos) return refuse_path(name);
  return safe_join(base, name);
}

std::string site_path_chars_only(std::string_view text) {
  // Other characters are dropped, not replaced, and dots are among them: "a b/c.d" becomes
  // "ab/cd".
  return keep_chars(text, [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
           c == '_';
  });
}

}  // namespace quorvane
