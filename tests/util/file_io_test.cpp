// Replacing writes: permissions of the replacement, failures that leave the old file alone, and
// the temporaries that killed writes left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "support/temp_dir.hpp"
#include "util/file_io.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

fs::perms perms_of(const fs::path& path) { return fs::status(path).permissions() & fs::perms::mask; }

// Counts names of every kind, hidden ones included, so a forgotten temporary beside the target
// shows up as a second entry.
std::size_t entries_in(const fs::path& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(ReplaceFile, PermissionsOfTheReplacement) {
  struct Case {
    const char* name;
    // Without a value the target does not exist before the write.
    std::optional<fs::perms> existing;
    ReplaceMode mode;
    fs::perms expected;
  };
  using enum fs::perms;
  // In shared mode an existing file's narrower permissions win: 0600 stays 0600, and only a new
  // file gets 0644. Private mode gives 0600 in either case, also over a file that was 0644.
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
  // A file cannot be renamed over a folder, so the write gets as far as its last step. By then the
  // temporary exists and has to be removed again.
  fs::create_directories(target / "inside");
  auto written = replace_file(target, "bytes");
  ASSERT_FALSE(written);
  // Only the error number is compared, 21 for EISDIR, and not the wording before it.
  EXPECT_TRUE(written.error().ends_with("(os error 21)")) << written.error();
  EXPECT_TRUE(fs::is_directory(target / "inside"));
  EXPECT_EQ(entries_in(dir.path()), 1u);
}

TEST(ReplaceFile, MissingFolderGivesTheOsErrorText) {
  test::TempDir dir;
  // The parent folder is not created on the way: the write fails with ENOENT.
  auto written = replace_file(dir / "absent" / "file", "bytes");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "No such file or directory (os error 2)");
}

// A write killed before its rename leaves "." + name + "." + six letters or digits beside the
// file. The next write of that file removes such temporaries, but never one that a write may be
// filling now: one newer than this process, or one whose writer holds it.
TEST(ReplaceFile, RemovesTheTemporariesThatKilledWritesOfTheSameFileLeft) {
  enum Kind { File, Held, Fifo, Folder };
  struct Entry {
    const char* name;
    Kind kind;
    bool from_earlier_run;
    bool removed;
  };
  // The near misses each break one part of the pattern: five characters, seven, a "-" among them,
  // no leading dot, another file's name. The FIFO and the folder have matching names but are not
  // regular files and stay. Opening a FIFO for reading normally waits for a writer, so a clean-up
  // that did this would hang here.
  const Entry entries[] = {
      {".settings.json.a1B2c3", File, true, true},   {".settings.json.ZZ9zz0", File, true, true},
      {".settings.json.n0wMe1", File, false, false},  // a write of this process is filling it
      {".settings.json.h3ld00", Held, true, false},   // so is the writer holding it
      {".settings.json.fIf0xx", Fifo, true, false},  {".settings.json.d1rXYZ", Folder, true, false},
      {".settings.json.a1B2c", File, true, false},   {".settings.json.a1B2c34", File, true, false},
      {".settings.json.a1-2c3", File, true, false},  {"settings.json.a1B2c3", File, true, false},
      {".servers.dat.a1B2c3", File, true, false},  // another file's: its own next write removes it
  };
  test::TempDir dir;
  const fs::path target = dir / "settings.json";
  test::write_file(target, "old");
  // An hour back is well before this process started, which marks an entry as left by an earlier
  // run.
  const auto before_this_run = fs::file_time_type::clock::now() - std::chrono::hours(1);
  std::vector<int> holders;
  for (const auto& e : entries) {
    const fs::path path = dir / e.name;
    if (e.kind == Fifo)
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    else if (e.kind == Folder)
      fs::create_directory(path);
    else
      test::write_file(path, "half a settings file");
    if (e.kind == Held) {
      // A flock lock belongs to the opened file, so it also conflicts with another open in the
      // same process. Closing the descriptor would release it, which is why the holders stay open
      // until the checks are done.
      holders.push_back(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
      ASSERT_EQ(::flock(holders.back(), LOCK_EX), 0);
    }
    // Has to come after the content is written, since writing sets the time to now.
    if (e.from_earlier_run) fs::last_write_time(path, before_this_run);
  }

  ASSERT_TRUE(replace_file(target, "new"));

  EXPECT_EQ(test::read_file(target), "new");
  // symlink_status looks at the name itself and opens nothing, so it serves for the FIFO and the
  // folder too.
  for (const auto& e : entries) EXPECT_EQ(fs::exists(fs::symlink_status(dir / e.name)), !e.removed) << e.name;
  for (int fd : holders) ::close(fd);
}

TEST(ReadFileBytes, WholeFileOrTheOsErrorText) {
  test::TempDir dir;
  // More than 256 KiB, with a pattern that runs through all 256 byte values, zero and newline
  // among them. A reader that stops early or treats the bytes as text would give a different
  // result.
  std::string bytes(300000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  test::write_file(dir / "data", bytes);
  EXPECT_EQ(read_file_bytes(dir / "data").value_or(""), bytes);
  EXPECT_EQ(read_file_bytes(dir / "absent").error(), "No such file or directory (os error 2)");
  // Linux lets a folder be opened for reading and refuses only the read itself, so this error
  // comes from a later step than the one for the absent file.
  EXPECT_EQ(read_file_bytes(dir.path()).error(), "Is a directory (os error 21)");
}

}  // namespace
}  // namespace quorvane
