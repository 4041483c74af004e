#include "update/apply_update.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>
#include <utility>
#include <vector>

#include "platform/installer.hpp"
#include "platform/os_error.hpp"
#include "platform/process.hpp"
#include "util/file_io.hpp"
#include "util/paths.hpp"
#include "util/text.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

Result<> start_detached(fs::path program, std::vector<std::string> args) {
  platform::ProcessSpec spec;
  spec.program = std::move(program);
  spec.args = std::move(args);
  auto process = platform::spawn_process(spec);
  if (!process) return fail(process.error());
  process->detach();
  return {};
}

Result<> start_installer(platform::InstallerKind kind, const fs::path& path) {
  using platform::InstallerKind;
  if (kind == InstallerKind::MsiPackage) return start_detached("msiexec", {"/i", path.string()});
  const auto started =
      kind == InstallerKind::DesktopPackage ? platform::open_with_desktop(path.string()) : start_detached(path, {});
  if (!started) return fail("Не вдалося запустити інсталятор: " + started.error());
  return {};
}

Result<> copy_contents(int from, int to) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(last_os_error_text());
    if (got == 0) return {};
    if (auto written = write_all(to, {buffer.data(), static_cast<std::size_t>(got)}); !written) return written;
  }
}

// Copies source to target (created anew) and gives it the mode; the file is synced to disk.
Result<> copy_with_mode(const fs::path& source, const fs::path& target, mode_t mode) {
  UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.is_open()) return fail(last_os_error_text());
  UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!out.is_open()) return fail(last_os_error_text());
  if (auto copied = copy_contents(in.get(), out.get()); !copied) return copied;
  if (::fchmod(out.get(), mode) != 0 || ::fsync(out.get()) != 0) return fail(last_os_error_text());
  return out.close();
}

// How the running executable got its aside name.
enum class Aside {
  Linked,  // a second name for the same file: the executable stays at its own path
  Moved,   // renamed: nothing is at the executable's path until the new file is renamed there
};

// A hard link keeps a whole executable at its path for the whole swap, so a crash or a power
// loss in between still leaves the player a launcher; renaming is for file systems without links.
Result<Aside> set_aside(const fs::path& exe, const fs::path& aside) {
  std::error_code ec;
  fs::remove(aside, ec);
  fs::create_hard_link(exe, aside, ec);
  if (!ec) return Aside::Linked;
  ec.clear();
  fs::rename(exe, aside, ec);
  if (ec) return fail(fill("Немає прав замінити {}: {}", {exe.string(), os_error_text(ec)}));
  return Aside::Moved;
}

// The old executable back under its own name, and no aside name left.
void restore_executable(const fs::path& exe, const fs::path& aside, Aside how) {
  std::error_code ec;
  if (how == Aside::Linked)
    fs::remove(aside, ec);
  else
    fs::rename(aside, exe, ec);
}

// Writes the new executable beside the old one under a temporary name, then renames it into
// the executable's place; the old one is restored on any failure.
Result<> replace_executable(const fs::path& update, const fs::path& exe, const fs::path& aside, Aside how) {
  struct stat info{};
  const mode_t mode = ::stat(aside.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0755;
  const fs::path temp = update_new_path(exe);
  std::error_code ec;
  fs::remove(temp, ec);
  auto written = copy_with_mode(update, temp, mode);
  if (written) {
    fs::rename(temp, exe, ec);
    if (ec) written = fail(os_error_text(ec));
  }
  if (written) return {};
  fs::remove(temp, ec);
  restore_executable(exe, aside, how);
  return fail("Не вдалося записати оновлення: " + written.error());
}

Result<> swap_executable(const fs::path& update) {
  const auto exe = launcher_exe_path();
  if (!exe) return fail("Не вдалося знайти файл лаунчера");
  const fs::path aside = moved_aside_path(*exe);
  const auto how = set_aside(*exe, aside);
  if (!how) return fail(how.error());
  if (auto replaced = replace_executable(update, *exe, aside, *how); !replaced) return replaced;
  if (auto started = start_detached(*exe, {}); !started) {
    // A new executable that cannot start does not stay in the old one's place. The aside name
    // holds the old file however it got there, so it is renamed back even after a hard link.
    std::error_code ec;
    fs::rename(aside, *exe, ec);
    return fail("Не вдалося запустити нову версію: " + started.error());
  }
  return {};
}

}  // namespace

Result<> apply_update(const fs::path& path) {
  const auto kind = platform::installer_kind(to_lower_ascii(path.filename().string()));
  if (kind != platform::InstallerKind::None) return start_installer(kind, path);
  return swap_executable(path);
}

}  // namespace quorvane
