// The sealed session file: written by rename with mode 0600, and read as nothing, without being
// touched, whenever it does not unseal to a text.
#include "api/sealed_file.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/data_protection.hpp"
#include "platform/os_error.hpp"
#include "support/fake_api.hpp"
#include "support/temp_dir.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

std::string error_of(const Result<>& result) { return result ? "(no error)" : result.error(); }

class SealedFileTest : public ::testing::Test {
 protected:
  test::ScopedKeyFileStore keys;
  test::TempDir dir;
  fs::path file = dir / "nested" / "session.bin";
};

TEST_F(SealedFileTest, WritesPrivateFileThatReadsBack) {
  ASSERT_TRUE(write_sealed(file, "first-token"));
  EXPECT_EQ(read_sealed(file), "first-token");
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(read_file(file).find("first-token"), std::string::npos);

  ASSERT_TRUE(write_sealed(file, "second-token"));
  EXPECT_EQ(read_sealed(file), "second-token");
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1)
      << "no temporary file is left behind";
}

TEST_F(SealedFileTest, UnreadableContentIsNoSessionAndStaysInPlace) {
  ASSERT_TRUE(write_sealed(file, "token-value"));
  const std::string good = read_file(file);
  std::string foreign;
  {
    test::ScopedKeyFileStore other_user;
    foreign = platform::protect_data("token-value", platform::SealDirection::Seal).value();
  }
  std::string flipped = good;
  flipped[good.size() / 2] = static_cast<char>(flipped[good.size() / 2] ^ 0x80);
  const struct {
    const char* name;
    std::string content;
  } cases[] = {
      {"sealed with another key", foreign},
      {"truncated", good.substr(0, good.size() - 3)},
      {"flipped byte", flipped},
      {"not UTF-8 inside", platform::protect_data("\xff\xfe token", platform::SealDirection::Seal).value()},
      {"empty inside", platform::protect_data("", platform::SealDirection::Seal).value()},
      {"empty file", ""},
      {"plain text", "token-value"},
  };
  for (const auto& c : cases) {
    write_file(file, c.content);
    EXPECT_FALSE(read_sealed(file)) << c.name;
    ASSERT_TRUE(fs::exists(file)) << c.name;
    EXPECT_EQ(read_file(file), c.content) << c.name;
  }
  EXPECT_FALSE(read_sealed(dir / "missing.bin"));
}

TEST_F(SealedFileTest, FailedWriteKeepsTheOldFileWhole) {
  ASSERT_TRUE(write_sealed(file, "kept-token"));
  const std::string before = read_file(file);

  fs::permissions(keys.key_file(), fs::perms(0644));  // the key store refuses a shared key
  EXPECT_EQ(error_of(write_sealed(file, "new-token")), kSealFailedText);
  fs::permissions(keys.key_file(), fs::perms(0600));
  EXPECT_EQ(read_file(file), before);

  write_file(dir / "plain", "");
  EXPECT_EQ(error_of(write_sealed(dir / "plain" / "session.bin", "t")), os_error_text(ENOTDIR));

  fs::create_directory(dir / "occupied");
  fs::create_directory(dir / "occupied" / "session.bin");
  write_file(dir / "occupied" / "session.bin" / "inside", "x");
  EXPECT_EQ(error_of(write_sealed(dir / "occupied" / "session.bin", "t")), os_error_text(EISDIR));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "occupied"), fs::directory_iterator()), 1)
      << "the temporary file is removed";
}

}  // namespace
}  // namespace quorvane
