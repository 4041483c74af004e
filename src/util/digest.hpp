// SHA-1 and SHA-256 digests of files and bytes as lower-case hexadecimal text.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

enum class HashKind : unsigned char { Sha256 = 0, Sha1 = 1 };

struct ExpectedHash {
  std::string digest;  // lower-case hexadecimal: 40 digits for SHA-1, 64 for SHA-256
  HashKind kind = HashKind::Sha256;
  bool operator==(const ExpectedHash&) const = default;
};

// "SHA-1" or "SHA-256".
const char* hash_kind_name(HashKind kind);
std::optional<std::string> hash_file(const std::filesystem::path& path, HashKind kind);
bool file_has_hash(const std::filesystem::path& path, const ExpectedHash& expected);
std::string hash_bytes(std::string_view bytes, HashKind kind);
// The raw 20-byte SHA-1 of bytes.
std::string sha1_raw(std::string_view bytes);

}  // namespace quorvane
