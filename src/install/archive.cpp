/*
 * Wraps libzip for reading entries and unpacks zip and tar.gz archives under a folder. Both
 * unpackers pass an entry's name through enclosed_name first and skip the entry when it has no
 * usable relative path. Zip data flows from copy_to through a sink into write_zip_file. Tar
 * entries are rewritten by place_tar_entry and then streamed from a libarchive reader to a disk
 * writer. A failure while a file is copied ends the unpacking, and what was written before it
 * stays in the folder.
 */
#include "install/archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/os_error.hpp"
#include "util/file_io.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDamagedArchive = "Пошкоджений архів: ";
constexpr std::size_t kChunk = 64 * 1024;

// Any execute bit gives 0755 and everything else 0644: 0700 becomes 0755, 0600 becomes 0644, and
// so does an entry without Unix mode bits.
mode_t masked_mode(std::optional<std::uint32_t> mode) { return mode && (*mode & 0111) != 0 ? 0755 : 0644; }

// Streams one entry into target. A failed copy leaves a partly written file behind, so after a
// failure target must not be used.
Result<> write_zip_file(const ZipArchive& zip, std::uint64_t index, const fs::path& target, mode_t mode) {
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  // O_TRUNC lets a later entry of the same name replace an earlier one. O_NOFOLLOW makes the open
  // fail when target itself is a symlink, so no data is written through it.
  UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode));
  if (out.get() < 0) return fail(last_os_error_text());
  if (auto copied = zip.copy_to(index, [&](std::string_view piece) { return write_all(out.get(), piece); }); !copied)
    return copied;
  // open applies the umask and leaves the mode of an existing file alone, so the mode is set again
  // on the descriptor.
  if (::fchmod(out.get(), mode) != 0) return fail(last_os_error_text());
  return out.close();  // a write the file system fails only when the file is closed
}

// A symlink stays inside when its target climbs only through the link's own folders, which are
// real ones, and then only descends: a ".." after a name could step back out through another
// link ("self" -> ".", then "self/.." is the parent of the folder).
bool link_stays_inside(const fs::path& link, const char* target) {
  if (target == nullptr || *target == '\0' || *target == '/') return false;
  const fs::path folder = link.parent_path();
  // The number of folders above the link: "a/b/link" has depth 2, so the target "../../c" is
  // accepted and "../../../c" is refused at its third step up.
  const auto depth = static_cast<std::size_t>(std::distance(folder.begin(), folder.end()));
  std::string_view rest(target);
  std::size_t ups = 0;
  bool descending = false;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find_first_of("/\\"), rest.size());
    const std::string_view part = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (descending || ++ups > depth) return false;
    } else {
      descending = true;
    }
  }
  return true;
}

struct ArchiveDeleter {
  void operator()(archive* handle) const { archive_free(handle); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveDeleter>;

Result<> damaged(archive* handle) {
  const char* text = archive_error_string(handle);
  return fail(std::string(kDamagedArchive) + (text != nullptr ? text : "unknown error"));
}

// A write to disk that failed or fell short, with the system's reason when there is one.
Result<> write_failed(archive* writer) {
  auto failure = damaged(writer);
  // ARCHIVE_ERRNO_MISC is -1 and has no system text, so only a code above zero is added.
  if (const int code = archive_errno(writer); code > 0) failure.error() += ": " + os_error_text(code);
  return failure;
}

// Rewrites the entry under root; false when it must not be written.
bool place_tar_entry(archive_entry* entry, const fs::path& root) {
  const char* name = archive_entry_pathname(entry);
  // "./bin/java" becomes "bin/java", while "./" alone has no parts left and is skipped.
  auto rel = name != nullptr ? enclosed_name(name) : std::nullopt;
  if (!rel) return false;
  const mode_t type = archive_entry_filetype(entry);
  // A hard link names its target from the archive's root, so that name is checked and joined with
  // root like the entry's own. A symlink's text is relative to the link's folder and stays as
  // stored.
  if (const char* hardlink = archive_entry_hardlink(entry)) {
    auto target = enclosed_name(hardlink);
    if (!target) return false;
    // A hard link to a symlink is a symlink of the same text read from another folder, which
    // may point out of the folder; it is not written.
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(root / *target, ec))) return false;
    archive_entry_set_hardlink(entry, (root / *target).c_str());
  } else if (type == AE_IFLNK) {
    if (!link_stays_inside(*rel, archive_entry_symlink(entry))) return false;
  } else if (type != AE_IFREG && type != AE_IFDIR) {
    return false;
  }
  archive_entry_set_pathname(entry, (root / *rel).c_str());
  const mode_t perm = archive_entry_perm(entry);
  archive_entry_set_perm(entry, type == AE_IFDIR || (perm & 0111) != 0 ? 0755 : 0644);
  return true;
}

Result<> copy_tar_data(archive* reader, archive* writer) {
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  for (;;) {
    const int status = archive_read_data_block(reader, &block, &size, &offset);
    if (status == ARCHIVE_EOF) return {};
    // Status codes fall as they get worse: ARCHIVE_WARN is -20, and failed and fatal lie below it.
    // A warning while reading does not end the copy.
    if (status < ARCHIVE_WARN) return damaged(reader);
    // libarchive reports a failed write only as a warning, and closing the entry would then pad
    // the file to its size with zeros: on a full disk a cut file would pass as unpacked.
    if (archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK) return write_failed(writer);
  }
}

Result<> unpack_tar(archive* reader, archive* writer, const fs::path& root) {
  for (;;) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader, &entry);
    if (status == ARCHIVE_EOF) return {};
    if (status < ARCHIVE_WARN) return damaged(reader);
    if (!place_tar_entry(entry, root)) {
      if (archive_read_data_skip(reader) < ARCHIVE_WARN) return damaged(reader);
      continue;
    }
    if (archive_write_header(writer, entry) < ARCHIVE_WARN) return damaged(writer);
    // An entry of size 0, such as a folder or an empty file, is complete with its header.
    if (archive_entry_size(entry) > 0)
      if (auto copied = copy_tar_data(reader, writer); !copied) return copied;
    if (archive_write_finish_entry(writer) < ARCHIVE_WARN) return damaged(writer);
  }
}

}  // namespace

Result<ZipArchive> ZipArchive::open(const fs::path& path, std::string_view reader_error_prefix) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return fail(last_os_error_text());
  int code = 0;
  ::zip* handle = zip_fdopen(fd.get(), 0, &code);
  if (handle == nullptr) {
    // A failed zip_fdopen leaves no handle to ask for a text, only a code, so the text is built
    // through a temporary zip_error_t and copied before that is released.
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = std::string(reader_error_prefix) + zip_error_strerror(&error);
    zip_error_fini(&error);
    return fail(std::move(text));
  }
  // libzip takes over the descriptor only when zip_fdopen succeeds. Releasing it earlier would
  // leak it on the error path, and keeping it would close it a second time.
  fd.release();
  return ZipArchive(handle);
}

ZipArchive::ZipArchive(ZipArchive&& other) noexcept : zip_(std::exchange(other.zip_, nullptr)) {}

ZipArchive& ZipArchive::operator=(ZipArchive&& other) noexcept {
  if (this != &other) {
    // The archive held until now is discarded first, or its handle would be lost when zip_ is
    // overwritten.
    if (zip_ != nullptr) zip_discard(zip_);
    zip_ = std::exchange(other.zip_, nullptr);
  }
  return *this;
}

ZipArchive::~ZipArchive() {
  if (zip_ != nullptr) zip_discard(zip_);
}

std::uint64_t ZipArchive::entry_count() const {
  const zip_int64_t count = zip_get_num_entries(zip_, 0);
  return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

Result<ZipEntry> ZipArchive::entry(std::uint64_t index) const {
  const char* name = zip_get_name(zip_, index, 0);
  if (name == nullptr) return fail(zip_strerror(zip_));
  ZipEntry entry{name, std::string_view(name).ends_with('/'), std::nullopt};
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  // The upper 16 bits are read as a Unix mode only for entries made on Unix. For 0x81ED0000 the
  // shift gives 0100755, and the mask drops the file type and leaves 0755.
  if (zip_file_get_external_attributes(zip_, index, 0, &opsys, &attributes) == 0 && opsys == ZIP_OPSYS_UNIX)
    entry.unix_mode = (attributes >> 16) & 07777;
  return entry;
}

std::optional<std::uint64_t> ZipArchive::find(std::string_view exact_name) const {
  const std::string name(exact_name);
  // zip_name_locate takes a C string and stops at the first null byte, so a longer name could
  // match the entry named by its beginning.
  if (name.size() != exact_name.size() || name.find('\0') != std::string::npos) return std::nullopt;
  const zip_int64_t index = zip_name_locate(zip_, name.c_str(), 0);
  if (index < 0) return std::nullopt;
  return static_cast<std::uint64_t>(index);
}

Result<> ZipArchive::copy_to(std::uint64_t index, const std::function<Result<>(std::string_view)>& sink) const {
  zip_file_t* file = zip_fopen_index(zip_, index, 0);
  if (file == nullptr) return fail(zip_strerror(zip_));
  std::vector<char> buffer(kChunk);
  Result<> outcome;
  for (;;) {
    const zip_int64_t got = zip_fread(file, buffer.data(), buffer.size());
    if (got < 0) {
      outcome = fail(zip_file_strerror(file));
      break;
    }
    if (got == 0) break;
    // The view points into a buffer that the next read overwrites, so sink must use or copy the
    // bytes before it returns.
    outcome = sink(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    if (!outcome) break;
  }
  const int closed = zip_fclose(file);
  // The close error counts only when the copy itself went well, so it does not replace an earlier
  // reason.
  if (outcome && closed != 0) {
    zip_error_t error;
    zip_error_init_with_code(&error, closed);
    outcome = fail(zip_error_strerror(&error));
    zip_error_fini(&error);
  }
  return outcome;
}

Result<std::string> ZipArchive::read(std::uint64_t index) const {
  std::string data;
  auto copied = copy_to(index, [&](std::string_view piece) -> Result<> {
    data.append(piece);
    return {};
  });
  if (!copied) return fail(copied.error());
  return data;
}

std::optional<fs::path> enclosed_name(std::string_view name) {
  if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
  std::string text(name);
  // Backslashes become separators before any check, so "..\x" is seen as a climb and not as one
  // file name.
  for (char& c : text)
    if (c == '\\') c = '/';
  if (text.front() == '/') return std::nullopt;
  if (text.size() >= 2 && text[1] == ':' && std::isalpha(static_cast<unsigned char>(text[0]))) return std::nullopt;
  std::vector<std::string> parts;
  for (std::size_t pos = 0; pos <= text.size();) {
    const std::size_t next = std::min(text.find('/', pos), text.size());
    const std::string part = text.substr(pos, next - pos);
    pos = next + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      // "a/../b" becomes "b", while "a/../../b" has no part left to drop at the second ".." and is
      // refused.
      parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  // Names such as "." or "a/.." come down to the folder itself and give no path.
  if (parts.empty()) return std::nullopt;
  fs::path out;
  for (const auto& part : parts) out /= part;
  return out;
}

// A symlink stored in a zip is written as a regular file holding the link's text, so this
// unpacking creates no links.
Result<> extract_zip(const fs::path& archive_path, const fs::path& folder) {
  auto zip = ZipArchive::open(archive_path, kDamagedArchive);
  if (!zip) return fail(zip.error());
  for (std::uint64_t index = 0; index < zip->entry_count(); ++index) {
    auto entry = zip->entry(index);
    if (!entry) return fail(entry.error());
    auto rel = enclosed_name(entry->name);
    if (!rel) continue;
    if (entry->is_directory) {
      std::error_code ec;
      fs::create_directories(folder / *rel, ec);
      continue;
    }
    if (auto written = write_zip_file(*zip, index, folder / *rel, masked_mode(entry->unix_mode)); !written)
      return fail(entry->name + ": " + written.error());
  }
  return {};
}

Result<> extract_tar_gz(const fs::path& archive_path, const fs::path& folder) {
  // Declared before reader, so it is closed after it: archive_read_open_fd only borrows the
  // descriptor and reads from it until the unpacking ends.
  UniqueFd fd(::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return fail(last_os_error_text());
  // The folder without symlinks, so that the symlink guard judges only the archive's own paths.
  std::error_code ec;
  const fs::path root = fs::weakly_canonical(fs::absolute(folder), ec);
  if (ec) return fail(std::string(kDamagedArchive) + os_error_text(ec));
  ArchivePtr reader(archive_read_new());
  ArchivePtr writer(archive_write_disk_new());
  if (!reader || !writer) return fail(std::string(kDamagedArchive) + os_error_text(ENOMEM));
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  // ARCHIVE_EXTRACT_PERM sets the masked mode exactly, without the umask. The option that refuses
  // absolute paths cannot be added, since place_tar_entry has put the absolute root in front of
  // each name.
  archive_write_disk_set_options(
      writer.get(), ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_PERM);
  if (archive_read_open_fd(reader.get(), fd.get(), kChunk) != ARCHIVE_OK) return damaged(reader.get());
  auto unpacked = unpack_tar(reader.get(), writer.get(), root);
  // Closing applies what the writer has put off, such as the modes of folders, so its result
  // counts too.
  if (unpacked && archive_write_close(writer.get()) < ARCHIVE_WARN) return damaged(writer.get());
  return unpacked;
}

}  // namespace quorvane
