#include "api/sealed_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/data_protection.hpp"
#include "util/os_error.hpp"
#include "util/text.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Writes bytes to a private temporary file beside path, then renames it over path.
Result<> replace_with(const fs::path& path, std::string_view bytes) {
  std::string temp = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // created 0600
  if (fd < 0) return fail(last_os_error_text());
  auto abandon = [&](int code) {
    ::unlink(temp.c_str());
    return fail(os_error_text(code));
  };
  if (!write_all(fd, bytes) || ::fsync(fd) != 0) {
    const int code = errno;
    ::close(fd);
    return abandon(code);
  }
  if (::close(fd) != 0) return abandon(errno);
  if (::rename(temp.c_str(), path.c_str()) != 0) return abandon(errno);
  return {};
}

}  // namespace

Result<> write_sealed(const fs::path& path, std::string_view text) {
  std::error_code ec;
  if (path.has_parent_path()) {
    fs::create_directories(path.parent_path(), ec);
    if (ec) return fail(os_error_text(ec));
  }
  auto sealed = platform::protect_data(text, platform::SealDirection::Seal);
  if (!sealed) return fail(kSealFailedText);
  return replace_with(path, *sealed);
}

std::optional<std::string> read_sealed(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  auto text = platform::protect_data(bytes, platform::SealDirection::Unseal);
  if (!text || text->empty() || !is_valid_utf8(*text)) return std::nullopt;
  return text;
}

}  // namespace quorvane
