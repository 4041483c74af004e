#include "util/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "util/os_error.hpp"

namespace quorvane {
namespace {

mode_t permissions_for(const std::filesystem::path& path, ReplaceMode mode) {
  struct stat old {};
  if (mode.keep_existing && ::stat(path.c_str(), &old) == 0) return old.st_mode & 07777;
  return mode.mode;
}

// 0 when every byte reached the file, else errno.
int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return errno;
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return 0;
}

// 0 when the bytes are in the file at temp and it is closed, else errno.
int fill_temporary(int fd, const std::filesystem::path& target, std::string_view bytes, ReplaceMode mode) {
  int code = 0;
  if (::fchmod(fd, permissions_for(target, mode)) != 0) code = errno;
  if (code == 0) code = write_all(fd, bytes);
  if (code == 0 && ::fsync(fd) != 0) code = errno;
  if (::close(fd) != 0 && code == 0) code = errno;
  return code;
}

}  // namespace

Result<std::string> read_file_bytes(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(last_os_error_text());
  std::string data;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      const int code = got < 0 ? errno : 0;
      ::close(fd);
      if (code != 0) return fail(os_error_text(code));
      return data;
    }
    data.append(buffer, static_cast<std::size_t>(got));
  }
}

Result<> replace_file(const std::filesystem::path& path, std::string_view bytes, ReplaceMode mode) {
  // mkostemp creates the file exclusively with 0600; its permissions are set before any byte.
  std::string temp = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return fail(last_os_error_text());
  int code = fill_temporary(fd, path, bytes, mode);
  if (code == 0 && ::rename(temp.c_str(), path.c_str()) != 0) code = errno;
  if (code == 0) return {};
  ::unlink(temp.c_str());
  return fail(os_error_text(code));
}

}  // namespace quorvane
