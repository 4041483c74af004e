#include "api/sealed_file.hpp"

#include <system_error>

#include "platform/data_protection.hpp"
#include "platform/os_error.hpp"
#include "util/file_io.hpp"
#include "util/text.hpp"

namespace quorvane {
namespace fs = std::filesystem;

Result<> write_sealed(const fs::path& path, std::string_view text) {
  std::error_code ec;
  if (path.has_parent_path()) {
    fs::create_directories(path.parent_path(), ec);
    if (ec) return fail(os_error_text(ec));
  }
  auto sealed = platform::protect_data(text, platform::SealDirection::Seal);
  if (!sealed) return fail(kSealFailedText);
  return replace_file(path, *sealed, kPrivateFileMode);
}

std::optional<std::string> read_sealed(const fs::path& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return std::nullopt;
  auto text = platform::protect_data(*bytes, platform::SealDirection::Unseal);
  if (!text || text->empty() || !is_valid_utf8(*text)) return std::nullopt;
  return text;
}

}  // namespace quorvane
