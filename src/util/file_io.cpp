#include "util/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/os_error.hpp"

namespace quorvane {
namespace {

mode_t permissions_for(const std::filesystem::path& path, ReplaceMode mode) {
  struct stat old {};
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
  // mkostemp creates the file exclusively with 0600; its permissions are set before any byte.
  std::string temp = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
  UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (!fd.is_open()) return fail(last_os_error_text());
  auto filled = fill_temporary(std::move(fd), path, bytes, mode);
  if (filled && ::rename(temp.c_str(), path.c_str()) != 0) filled = fail(last_os_error_text());
  if (!filled) ::unlink(temp.c_str());
  return filled;
}

}  // namespace quorvane
