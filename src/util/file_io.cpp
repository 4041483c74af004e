#include "util/file_io.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

#include "platform/os_error.hpp"

namespace quorvane {
namespace {

mode_t permissions_for(const std::filesystem::path& path, ReplaceMode mode) {
  struct stat old{};
  if (mode.keep_existing && ::stat(path.c_str(), &old) == 0) return old.st_mode & 07777;
  return mode.mode;
}

// The bytes in the temporary file at fd with the replacement's permissions, flushed and closed.
Result<> fill_temporary(UniqueFd fd, const std::filesystem::path& target, std::string_view bytes, ReplaceMode mode) {
  if (::fchmod(fd.get(), permissions_for(target, mode)) != 0) return fail(last_os_error_text());
  if (auto written = write_all(fd.get(), bytes); !written) return written;
  if (::fsync(fd.get()) != 0) return fail(last_os_error_text());
  return fd.close();
}

// When this process began, on the coarse clock that the file system stamps files with, so every
// temporary this process makes is stamped at or after it. Set before main runs; a clean-up
// called even earlier sees zero and takes no temporary for an earlier run's.
const timespec kRunStart = [] {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return now;
}();

bool older_than_this_run(const struct stat& info) {
  const timespec& stamp = info.st_mtim;
  return stamp.tv_sec < kRunStart.tv_sec || (stamp.tv_sec == kRunStart.tv_sec && stamp.tv_nsec < kRunStart.tv_nsec);
}

// A temporary's name is this, then the six letters or digits that mkostemp puts for "XXXXXX".
std::string temporary_prefix(const std::filesystem::path& target) { return "." + target.filename().string() + "."; }

bool is_temporary_name(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) return false;
  return std::ranges::all_of(name.substr(prefix.size()), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
}

// Removes the temporary at path when it is a regular file that no write holds and, unless all
// are asked for, one that an earlier run left. It is opened without following a link and
// without waiting for a pipe's writer.
void remove_if_left(const std::filesystem::path& path, LeftTemporaries which) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.is_open()) return;
  struct stat info{};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  if (which == LeftTemporaries::FromEarlierRuns && !older_than_this_run(info)) return;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return;  // its write is still going on
  ::unlink(path.c_str());
}

}  // namespace

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

int UniqueFd::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

Result<> UniqueFd::close() {
  if (fd_ < 0) return {};
  if (::close(release()) != 0) return fail(last_os_error_text());
  return {};
}

Result<> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return fail(last_os_error_text());
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return {};
}

Result<std::string> read_file_bytes(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.is_open()) return fail(last_os_error_text());
  std::string data;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(last_os_error_text());
    if (got == 0) return data;
    data.append(buffer, static_cast<std::size_t>(got));
  }
}

Result<> replace_file(const std::filesystem::path& path, std::string_view bytes, ReplaceMode mode) {
  remove_left_temporaries(path);
  // mkostemp creates the file exclusively with 0600; its permissions are set before any byte.
  std::string temp = (path.parent_path() / (temporary_prefix(path) + "XXXXXX")).string();
  UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (!fd.is_open()) return fail(last_os_error_text());
  // Held while the bytes go in, so another run's clean-up never takes the file from this write;
  // (void): on a file system without locks the write goes ahead unguarded.
  (void)::flock(fd.get(), LOCK_EX);
  auto filled = fill_temporary(std::move(fd), path, bytes, mode);
  if (filled && ::rename(temp.c_str(), path.c_str()) != 0) filled = fail(last_os_error_text());
  if (!filled) ::unlink(temp.c_str());
  return filled;
}

void remove_left_temporaries(const std::filesystem::path& target, LeftTemporaries which) {
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  const std::string prefix = temporary_prefix(target);
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (is_temporary_name(it->path().filename().string(), prefix)) remove_if_left(it->path(), which);
}

}  // namespace quorvane
