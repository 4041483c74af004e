/*
 * Reads whole files and replaces them through a temporary sibling, so a reader of path sees either
 * the old content or the new, not a half-written file.
 */
#include "install/install_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

#include "util/os_error.hpp"

namespace quorvane {
namespace {

// The temporary file lies in the same folder because rename cannot move a file between file
// systems.
std::filesystem::path temp_sibling(const std::filesystem::path& path) {
  std::random_device random;
  return path.parent_path() / ("." + path.filename().string() + ".tmp-" + std::to_string(random()));
}

// Writes all bytes to fd; the OS error's text on failure.
Result<> write_all(int fd, std::string_view bytes) {
  // write may take only part of the bytes, so the loop goes on with the rest, and it repeats a
  // call that a signal interrupted.
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return fail(last_os_error_text());
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return {};
}

}  // namespace

std::optional<std::string> read_file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

Result<> write_file_replacing(const std::filesystem::path& path, std::string_view bytes) {
  const auto temp = temp_sibling(path);
  // O_EXCL makes a name already in use an error instead of overwriting that file.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return fail(last_os_error_text());
  auto written = write_all(fd, bytes);
  // Closing can report a late write error; an earlier failure keeps its own text.
  if (::close(fd) != 0 && written) written = fail(last_os_error_text());
  std::error_code ec;
  if (written) {
    std::filesystem::rename(temp, path, ec);
    if (!ec) return {};
    written = fail(os_error_text(ec));
  }
  std::filesystem::remove(temp, ec);
  return written;
}

}  // namespace quorvane
