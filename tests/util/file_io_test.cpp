// Replacing writes: permissions of the replacement, and failures that leave the old file alone.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.hpp"
#include "util/file_io.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

fs::perms perms_of(const fs::path& path) { return fs::status(path).permissions() & fs::perms::mask; }

std::size_t entries_in(const fs::path& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(ReplaceFile, PermissionsOfTheReplacement) {
  struct Case {
    const char* name;
    std::optional<fs::perms> existing;
    ReplaceMode mode;
    fs::perms expected;
  };
  using enum fs::perms;
  const Case cases[] = {
      {"new shared file", std::nullopt, kSharedFileMode, owner_read | owner_write | group_read | others_read},
      {"narrowed file stays narrow", owner_read | owner_write, kSharedFileMode, owner_read | owner_write},
      {"new private file", std::nullopt, kPrivateFileMode, owner_read | owner_write},
      {"private file over a readable one", owner_read | owner_write | group_read | others_read, kPrivateFileMode,
       owner_read | owner_write},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    const fs::path target = dir / "file";
    if (c.existing) {
      test::write_file(target, "old");
      fs::permissions(target, *c.existing);
    }
    ASSERT_TRUE(replace_file(target, "new", c.mode)) << c.name;
    EXPECT_EQ(test::read_file(target), "new") << c.name;
    EXPECT_EQ(perms_of(target), c.expected) << c.name;
    EXPECT_EQ(entries_in(dir.path()), 1u) << c.name << ": no temporary file is left";
  }
}

TEST(ReplaceFile, FailedRenameKeepsTheTargetAndLeavesNoTemporaryFile) {
  test::TempDir dir;
  const fs::path target = dir / "folder";
  fs::create_directories(target / "inside");
  auto written = replace_file(target, "bytes");
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().ends_with("(os error 21)")) << written.error();
  EXPECT_TRUE(fs::is_directory(target / "inside"));
  EXPECT_EQ(entries_in(dir.path()), 1u);
}

TEST(ReplaceFile, MissingFolderGivesTheOsErrorText) {
  test::TempDir dir;
  auto written = replace_file(dir / "absent" / "file", "bytes");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "No such file or directory (os error 2)");
}

TEST(ReadFileBytes, WholeFileOrTheOsErrorText) {
  test::TempDir dir;
  std::string bytes(300000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  test::write_file(dir / "data", bytes);
  EXPECT_EQ(read_file_bytes(dir / "data").value_or(""), bytes);
  EXPECT_EQ(read_file_bytes(dir / "absent").error(), "No such file or directory (os error 2)");
  EXPECT_EQ(read_file_bytes(dir.path()).error(), "Is a directory (os error 21)");
}

}  // namespace
}  // namespace quorvane
