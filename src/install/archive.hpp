// Archives: ZIP entries read by index or exact name with their CRC checked (libzip), and
// unpacking of zip and gzip-compressed tar archives into a folder without leaving it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

struct zip;

namespace quorvane {

struct ZipEntry {
  std::string name;                        // as stored, "/"-separated
  bool is_directory = false;               // the name ends with "/"
  std::optional<std::uint32_t> unix_mode;  // permission bits when the archive was made on Unix
};

// One open ZIP archive. Not for use from several threads at once.
class ZipArchive {
 public:
  // A file that cannot be opened gives the OS error text; one that is not a ZIP archive gives
  // reader_error_prefix followed by the reader's text.
  static Result<ZipArchive> open(const std::filesystem::path& path, std::string_view reader_error_prefix = {});

  ZipArchive(ZipArchive&& other) noexcept;
  ZipArchive& operator=(ZipArchive&& other) noexcept;
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;
  ~ZipArchive();

  std::uint64_t entry_count() const;
  Result<ZipEntry> entry(std::uint64_t index) const;
  // The index of the entry with exactly this name.
  std::optional<std::uint64_t> find(std::string_view exact_name) const;
  // The entry's whole data; a read or CRC failure gives the reader's text.
  Result<std::string> read(std::uint64_t index) const;
  // Streams the entry's data to sink in pieces. The data counts only when this returns success:
  // the CRC is checked after the final piece. A sink failure ends the copy with its text.
  Result<> copy_to(std::uint64_t index, const std::function<Result<>(std::string_view)>& sink) const;

 private:
  explicit ZipArchive(::zip* handle) : zip_(handle) {}
  ::zip* zip_;
};

// An entry name as a relative path inside the folder it is unpacked to; none when it is empty,
// absolute, starts with a drive or climbs out of the folder through "..".
std::optional<std::filesystem::path> enclosed_name(std::string_view name);

// Unpacks every enclosed entry of a ZIP archive under folder. Unix mode bits are kept as 0755
// (any execute bit) or 0644. An entry that cannot be written fails with its name in front of
// the reason.
Result<> extract_zip(const std::filesystem::path& archive, const std::filesystem::path& folder);
// Unpacks a gzip-compressed tar archive under folder: regular files, folders and links that
// stay inside it; mode bits masked to 0755/0644, no owners, devices or setuid bits. Any failure,
// a failed write included, is "Пошкоджений архів: " and the reason.
Result<> extract_tar_gz(const std::filesystem::path& archive, const std::filesystem::path& folder);

}  // namespace quorvane
