// The end of the game log and the masking of personal paths and names in it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "config/log_tail.hpp"
#include "support/temp_dir.hpp"

namespace quorvane {
namespace {

using test::ScopedEnv;
using test::TempDir;

TEST(LogTail, SizeTable) {
  TempDir dir;
  std::string big;
  // With the repeating alphabet, a tail cut a few bytes off differs from the expected text, which
  // a single repeated letter would hide.
  for (int i = 0; i < 10000; ++i) big += static_cast<char>('a' + i % 26);
  test::write_file(dir / "big.log", big);
  test::write_file(dir / "small.log", std::string(100, 'x'));
  // 10000 bytes with a limit of 6000 leave out the first 4000. A file shorter than the limit comes
  // back whole.
  EXPECT_EQ(read_text_tail(dir / "big.log", 6000), big.substr(4000));
  EXPECT_EQ(read_text_tail(dir / "small.log", 6000), std::string(100, 'x'));
  EXPECT_EQ(read_text_tail(dir / "missing.log", 6000), "");
  EXPECT_EQ(read_text_tail(dir.path(), 6000), "");  // a folder reads as nothing
}

// The file has 5 bytes, so a limit of 4 starts at 87, the second byte of the first letter. That
// stray byte becomes U+FFFD, which takes 3 bytes itself: the limit counts bytes read, not bytes
// returned.
TEST(LogTail, CutInsideACharacterStartsWithReplacement) {
  TempDir dir;
  test::write_file(dir / "game.log", "Ї" + std::string("abc"));  // D0 87 61 62 63
  EXPECT_EQ(read_text_tail(dir / "game.log", 4), "\uFFFDabc");
}

// A reader that takes the size first and then reads to the end would return too much when the file
// grows in between. The content is plain ASCII, so no replacement characters lengthen the result.
TEST(LogTail, NeverReadsMoreThanAskedWhileTheFileGrows) {
  TempDir dir;
  const auto path = dir / "growing.log";
  test::write_file(path, std::string(1000, 'a'));
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
    const std::string chunk(65536, 'b');
    while (!stop) ASSERT_EQ(::write(fd, chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
    ::close(fd);
  });
  // Keep reading until the writer has added a few megabytes behind the reader's back.
  for (int i = 0; i < 100000 && (i < 200 || std::filesystem::file_size(path) < (4u << 20)); ++i)
    ASSERT_LE(read_text_tail(path, 6000).size(), 6000u);
  // Must come before the join, since the writer loops until it sees the flag.
  stop = true;
  writer.join();
}

TEST(LogTail, PersonalFoldersAndNamesAreMasked) {
  ScopedEnv profile("USERPROFILE", "C:\\Users\\olena");
  ScopedEnv home("HOME", "/home/olena");
  ScopedEnv app_data("APPDATA", "/srv/appdata");
  // Unset so that a value from the machine running the test cannot change the expected text.
  ScopedEnv local("LOCALAPPDATA", std::nullopt);
  ScopedEnv user_name("USERNAME", "olena");
  ScopedEnv user("USER", "olena");
  const std::string log =
      "at C:\\Users\\olena\\.quorvane\\x and C:/Users/olena/mods; /home/olena/.cache; /srv/appdata/y; hi olena";
  // The profile folder is matched with backslashes and with forward slashes. Folders have to be
  // replaced before names: otherwise the name inside C:\Users\olena would be masked first and the
  // folder would no longer match.
  EXPECT_EQ(redact_user_paths(log),
            "at %USERPROFILE%\\.quorvane\\x and %USERPROFILE%/mods; %HOME%/.cache; %APPDATA%/y; hi <user>");
}

// Folders and names have different minimum lengths. The 3-byte folder /ab stays, the 2-byte name
// al stays, but the 3-byte name bob is masked.
TEST(LogTail, ShortValuesAreLeftAlone) {
  ScopedEnv profile("USERPROFILE", std::nullopt);
  ScopedEnv app_data("APPDATA", std::nullopt);
  ScopedEnv local("LOCALAPPDATA", std::nullopt);
  ScopedEnv home("HOME", "/ab");  // 3 bytes
  ScopedEnv user_name("USERNAME", "al");
  ScopedEnv user("USER", "bob");
  EXPECT_EQ(redact_user_paths("/ab/x al bob"), "/ab/x al <user>");
}

}  // namespace
}  // namespace quorvane
