#include "config/log_tail.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "platform/os.hpp"
#include "util/env.hpp"
#include "util/file_io.hpp"
#include "util/text.hpp"
#include "util/utf8.hpp"

namespace quorvane {
namespace {

// Folders that hold the player's own files, in masking order; values shorter than 4 bytes stay.
constexpr std::array<const char*, 4> kPathVariables = {"USERPROFILE", "HOME", "APPDATA", "LOCALAPPDATA"};
constexpr std::size_t kShortestPath = 4;
constexpr std::size_t kShortestUserName = 3;

void replace_all(std::string& text, std::string_view value, std::string_view mask) {
  if (value.empty()) return;
  for (std::size_t pos = text.find(value); pos != std::string::npos; pos = text.find(value, pos + mask.size()))
    text.replace(pos, value.size(), mask);
}

bool is_path_variable(std::string_view name) {
  return std::find(kPathVariables.begin(), kPathVariables.end(), name) != kPathVariables.end();
}

}  // namespace

std::string read_text_tail(const std::filesystem::path& path, std::size_t max_bytes) {
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.is_open()) return "";
  struct stat info{};
  const auto length = ::fstat(file.get(), &info) == 0 ? static_cast<std::size_t>(info.st_size) : 0;
  const std::size_t start = length > max_bytes ? length - max_bytes : 0;
  ::lseek(file.get(), static_cast<off_t>(start), SEEK_SET);
  std::string bytes(max_bytes, '\0');
  std::size_t have = 0;
  while (have < max_bytes) {
    const ssize_t got = ::read(file.get(), bytes.data() + have, max_bytes - have);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    have += static_cast<std::size_t>(got);
  }
  bytes.resize(have);
  return utf8_lossy(bytes);
}

std::string redact_user_paths(std::string_view text) {
  std::string out(text);
  for (const char* name : kPathVariables) {
    const auto value = env_text(name);
    if (!value || value->size() < kShortestPath) continue;
    const std::string mask = fill("%{}%", {name});
    replace_all(out, *value, mask);
    std::string forward = *value;
    std::replace(forward.begin(), forward.end(), '\\', '/');
    replace_all(out, forward, mask);
  }
  for (const char* name : platform::user_identity_variables()) {
    if (is_path_variable(name)) continue;
    const auto value = env_text(name);
    if (value && value->size() >= kShortestUserName) replace_all(out, *value, "<user>");
  }
  return out;
}

}  // namespace quorvane
