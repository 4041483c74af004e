// Small zip and tar.gz archives made by tests, with names, modes and links that a real tool
// would refuse to write, and a small disk that fills up.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>
#include <zip.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/child_run.hpp"

namespace quorvane::test {

namespace fs = std::filesystem;

struct ZipItem {
  std::string name;
  std::string data;
  std::optional<std::uint32_t> unix_mode;  // with the file type bits
};

inline void make_zip(const fs::path& path, const std::vector<ZipItem>& items) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  ASSERT_NE(archive, nullptr);
  for (const auto& item : items) {
    zip_int64_t index = -1;
    if (item.name.ends_with('/')) {
      index = zip_dir_add(archive, item.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      zip_source_t* source = zip_source_buffer(archive, item.data.data(), item.data.size(), 0);
      index = zip_file_add(archive, item.name.c_str(), source, ZIP_FL_ENC_UTF_8);
      zip_set_file_compression(archive, index, ZIP_CM_STORE, 0);
    }
    ASSERT_GE(index, 0) << item.name;
    if (item.unix_mode) zip_file_set_external_attributes(archive, index, 0, ZIP_OPSYS_UNIX, *item.unix_mode << 16);
  }
  ASSERT_EQ(zip_close(archive), 0);
}

struct TarItem {
  std::string name;
  mode_t type = AE_IFREG;
  mode_t perm = 0644;
  std::string data;
  std::string link;      // symlink target
  std::string hardlink;  // hardlink target
};

inline TarItem tar_file(std::string name, mode_t perm, std::string data) {
  return {std::move(name), AE_IFREG, perm, std::move(data), {}, {}};
}
inline TarItem tar_dir(std::string name, mode_t perm = 0755) { return {std::move(name), AE_IFDIR, perm, {}, {}, {}}; }
inline TarItem tar_symlink(std::string name, std::string target) {
  return {std::move(name), AE_IFLNK, 0777, {}, std::move(target), {}};
}
inline TarItem tar_hardlink(std::string name, std::string target) {
  return {std::move(name), AE_IFREG, 0644, {}, {}, std::move(target)};
}

inline void make_tar_gz(const fs::path& path, const std::vector<TarItem>& items) {
  archive* writer = archive_write_new();
  archive_write_add_filter_gzip(writer);
  archive_write_set_format_pax_restricted(writer);
  ASSERT_EQ(archive_write_open_filename(writer, path.c_str()), ARCHIVE_OK);
  for (const auto& item : items) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, item.name.c_str());
    archive_entry_set_filetype(entry, item.type);
    archive_entry_set_perm(entry, item.perm);
    if (!item.link.empty()) archive_entry_set_symlink(entry, item.link.c_str());
    if (!item.hardlink.empty()) archive_entry_set_hardlink(entry, item.hardlink.c_str());
    archive_entry_set_size(entry, item.type == AE_IFREG && item.hardlink.empty() ? item.data.size() : 0);
    ASSERT_EQ(archive_write_header(writer, entry), ARCHIVE_OK) << item.name;
    if (item.type == AE_IFREG && item.hardlink.empty()) archive_write_data(writer, item.data.data(), item.data.size());
    archive_entry_free(entry);
  }
  archive_write_close(writer);
  archive_write_free(writer);
}

// Runs fn in a forked child that sees a tmpfs of `bytes` mounted on `folder`, a disk that is
// full once that much is written, and answers fn's text. The mount lives in the child's own
// user and mount namespaces, so it needs no root and the parent never sees it. Nothing when the
// system grants no such namespace.
inline std::optional<std::string> run_on_small_disk(const fs::path& folder, std::size_t bytes,
                                                    const std::function<std::string()>& fn) {
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  const auto mount_small_disk = [&] {
    const auto write_text = [](const char* file, const std::string& text) {
      const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
      const bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      if (fd >= 0) ::close(fd);
      return written;
    };
    const std::string size = "size=" + std::to_string(bytes);
    return ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 && write_text("/proc/self/setgroups", "deny") &&
           write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
           write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1") &&
           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("tmpfs", folder.c_str(), "tmpfs", 0, size.c_str()) == 0;
  };
  return run_in_child(mount_small_disk, fn);
}

}  // namespace quorvane::test
