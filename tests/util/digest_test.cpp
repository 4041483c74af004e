// File digests: known vectors, lower-case hex, exact comparison, files that give no digest.
#include "util/digest.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

// The content is a std::string so that a vector may hold zero bytes.
struct Vector {
  std::string content;
  const char* sha1;
  const char* sha256;
};

// Built once on first use and shared by two tests. The size is 3 × 262,144 + 213,568, so the last
// read is partly filled.
const Vector& million_a() {
  // 1,000,000 bytes: several 256 KiB reads and a short last one.
  static const Vector v{std::string(1'000'000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
                        "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"};
  return v;
}

TEST(Digest, KnownVectorsInLowerCaseHex) {
  const Vector vectors[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "a9d6c8324dd7c13bf798e82164c14c0bfe27f39f",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      million_a(),
      // exactly one read buffer, then the end
      {std::string(262'144, '\0'), "2e000fa7e85759c7f4c254d4d9c33ef481e459a7",
       "8a39d2abd3999ab73c34db2476849cddf303ce389b35826850f9a700589b4a90"},
  };
  TempDir dir;
  for (const auto& v : vectors) {
    // Names a failing vector by its length, since the content may be empty, huge or all zero
    // bytes.
    SCOPED_TRACE(v.content.size());
    write_file(dir / "f", v.content);
    EXPECT_EQ(hash_file(dir / "f", HashKind::Sha1), v.sha1);
    EXPECT_EQ(hash_file(dir / "f", HashKind::Sha256), v.sha256);
    // Hashing from memory must agree with hashing the file, whose result could also be spoilt by
    // the way it is read.
    EXPECT_EQ(hash_bytes(v.content, HashKind::Sha256), v.sha256);
  }
}

TEST(Digest, ComparisonIsExactAndTheKindSelectsTheAlgorithm) {
  TempDir dir;
  write_file(dir / "f", million_a().content);
  EXPECT_TRUE(file_has_hash(dir / "f", {million_a().sha256, HashKind::Sha256}));
  EXPECT_TRUE(file_has_hash(dir / "f", {million_a().sha1, HashKind::Sha1}));

  std::string upper = million_a().sha256;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Upper-case hex is refused, so a caller with a digest from elsewhere has to lower its case
  // first.
  EXPECT_FALSE(file_has_hash(dir / "f", {upper, HashKind::Sha256}));
  EXPECT_FALSE(file_has_hash(dir / "f", {million_a().sha1, HashKind::Sha256}));
  EXPECT_FALSE(file_has_hash(dir / "f", {million_a().sha256, HashKind::Sha1}));
  // An empty expected digest matches nothing; it does not mean that the check is left out.
  EXPECT_FALSE(file_has_hash(dir / "f", {"", HashKind::Sha256}));
}

TEST(Digest, MissingDirectoryAndUnreadablePathsGiveNoDigest) {
  TempDir dir;
  fs::create_directory(dir / "folder");
  write_file(dir / "secret", "abc");
  fs::permissions(dir / "secret", fs::perms::none);
  // The other user must be able to pass through the folder. Otherwise the folder would cause the
  // failure and not the file's own mode.
  fs::permissions(dir.path(), fs::perms::others_exec, fs::perm_options::add);

  // The digest of no bytes at all. A path that cannot be read must not pass for an empty file,
  // which this value would reveal.
  const auto empty_sha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  for (const char* name : {"missing", "folder"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(hash_file(dir / name, HashKind::Sha256), std::nullopt);
    EXPECT_FALSE(file_has_hash(dir / name, {empty_sha256, HashKind::Sha256}));
  }
  // Root reads a file whatever its mode, so the check runs without privileges. The answer comes
  // back as text, where "digest" means that one of the two calls did not fail as expected.
  const std::string seen = test::run_unprivileged([&] {
    const bool none = !hash_file(dir / "secret", HashKind::Sha1).has_value();
    const bool no_match = !file_has_hash(dir / "secret", {"a9d6c8324dd7c13bf798e82164c14c0bfe27f39f", HashKind::Sha1});
    return std::string(none && no_match ? "none" : "digest");
  });
  EXPECT_EQ(seen, "none");
}

}  // namespace
}  // namespace quorvane
