// ZIP reading and unpacking of zip and tar.gz archives into a folder that nothing escapes.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "install/archive.hpp"
#include "install/archive_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using test::make_tar_gz;
using test::make_zip;
using test::tar_dir;
using test::tar_file;
using test::tar_hardlink;
using test::tar_symlink;
using test::TarItem;

// Each case builds a small archive in a temporary folder, unpacks it into a folder nested inside
// that one, and compares the resulting tree, modes and error texts with exact expectations.
// Entries that would land outside the target are mostly expected to be skipped while the unpack
// still succeeds; damaged archives, failed writes and writes through a link are expected to end it
// with an error. Because the target sits two levels down, an escaping entry would land where the
// listing helpers can still see it.
mode_t perm_of(const fs::path& path) {
  struct stat info{};
  // lstat reads the entry itself, so a symlink is not judged by its target. On failure the zeroed
  // struct makes the result 0, which no mode expected here equals.
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  // 07777 keeps the setuid, setgid and sticky bits beside the rwx bits, so 04755 left on disk
  // would fail a comparison with 0755.
  return info.st_mode & 07777;
}

// Every file below root, relative, sorted.
std::vector<std::string> tree(const fs::path& root) {
  std::vector<std::string> names;
  // Folders are listed as well as files. A symlink to a folder is listed but not entered, because
  // the iterator does not follow directory links by default.
  for (const auto& entry : fs::recursive_directory_iterator(root))
    names.push_back(entry.path().lexically_relative(root).generic_string());
  // Directory iteration has no fixed order; sorting lets callers compare with a literal list,
  // which must itself be in byte order.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(EnclosedName, KeepsOnlyPathsInsideTheFolder) {
  // ".." is resolved step by step: "a/../b" returns to the top and gives "b", while "a/../../x"
  // goes one above it and is refused. Backslashes count as separators, so "..\\x" is refused like
  // "../x". Drive prefixes are refused with or without a slash, and so is a name with nothing
  // left, such as "./".
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"bin/java", "bin/java"}, {"./bin//java", "bin/java"}, {"a/../b", "b"},          {"a\\b", "a/b"},
      {"../x", std::nullopt},   {"a/../../x", std::nullopt}, {"/etc/x", std::nullopt}, {"C:/x", std::nullopt},
      {"c:x", std::nullopt},    {"", std::nullopt},          {"./", std::nullopt},     {"..\\x", std::nullopt},
  };
  for (const auto& [name, expected] : cases) {
    auto got = enclosed_name(name);
    // Both sides become optional strings, so a refused name compares equal to nullopt and an
    // accepted one is compared with forward slashes.
    EXPECT_EQ(got ? std::optional(got->generic_string()) : std::nullopt, expected) << name;
  }
}

class ArchiveTest : public ::testing::Test {
 protected:
  test::TempDir temp;
  // Initialised from temp, so it must stay declared after it. "../x" unpacked here would land in
  // temp/root, still inside the temporary folder.
  fs::path out = temp / "root" / "runtime";
  void SetUp() override { fs::create_directories(out); }
};

TEST_F(ArchiveTest, ZipEntriesByIndexAndExactName) {
  const fs::path path = temp / "a.zip";
  make_zip(path, {{"version.json", "{\"id\":1}", std::nullopt}, {"data/", "", std::nullopt}});
  auto zip = ZipArchive::open(path);
  ASSERT_TRUE(zip) << zip.error();
  ASSERT_EQ(zip->entry_count(), 2u);
  auto index = zip->find("version.json");
  ASSERT_TRUE(index);
  EXPECT_EQ(zip->read(*index), "{\"id\":1}");
  // Lookup does no normalising: a leading slash or a different letter case is a different name.
  EXPECT_FALSE(zip->find("/version.json"));
  EXPECT_FALSE(zip->find("Version.json"));
  auto dir = zip->entry(*zip->find("data/"));
  ASSERT_TRUE(dir);
  EXPECT_TRUE(dir->is_directory);
  EXPECT_FALSE(zip->entry(*index)->is_directory);
  // With two entries only indexes 0 and 1 exist; a larger one gives an empty result.
  EXPECT_FALSE(zip->entry(7));
}

TEST_F(ArchiveTest, ZipOpenFailures) {
  auto missing = ZipArchive::open(temp / "none.zip", "P: ");
  ASSERT_FALSE(missing);
  // A file that cannot be opened reports the bare system error; the "P: " prefix appears only when
  // the content is not a zip, as below.
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  test::write_file(temp / "text.zip", "not a zip archive at all");
  auto broken = ZipArchive::open(temp / "text.zip", "P: ");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "P: Not a zip archive");
}

TEST_F(ArchiveTest, ZipDataWithBadCrcIsRefused) {
  const fs::path path = temp / "crc.zip";
  const std::string payload(1000, 'x');
  make_zip(path, {{"payload.bin", payload, std::nullopt}});
  std::string bytes = test::read_file(path);
  const auto at = bytes.find(payload);
  // The payload can be found only if the fixture stores it uncompressed; otherwise this stops the
  // test before the edit.
  ASSERT_NE(at, std::string::npos);
  // Replacing one byte keeps every size and offset valid, so only the checksum disagrees.
  bytes[at + 500] = 'y';
  test::write_file(path, bytes);

  auto zip = ZipArchive::open(path);
  // Opening still succeeds: the damage shows only once the entry's data is read.
  ASSERT_TRUE(zip) << zip.error();
  auto data = zip->read(0);
  ASSERT_FALSE(data);
  EXPECT_EQ(data.error(), "CRC error");

  auto extracted = extract_zip(path, out);
  ASSERT_FALSE(extracted);
  // Unpacking puts the entry name before the same error that read() gives alone.
  EXPECT_EQ(extracted.error(), "payload.bin: CRC error");
}

TEST_F(ArchiveTest, ExtractZipKeepsEnclosedEntriesAndMasksModes) {
  const fs::path path = temp / "rt.zip";
  // 0100000 marks a regular file in the Unix mode. There are no entries for "jdk/bin" or
  // "jdk/lib", so their presence afterwards shows that parent folders are made on demand.
  make_zip(path, {{"jdk/", "", std::nullopt},
                  {"jdk/bin/java", "#!/bin/sh\n", 0100000 | 04755},
                  {"jdk/lib/modules", "m", 0100000 | 0600},
                  {"jdk/release", "r", std::nullopt},
                  {"../escaped", "x", std::nullopt},
                  {"jdk/../../escaped2", "x", std::nullopt},
                  {"/abs", "x", std::nullopt}});
  // The three escaping names are skipped, not treated as errors, so the result is still a success.
  ASSERT_TRUE(extract_zip(path, out));
  EXPECT_EQ(tree(out),
            (std::vector<std::string>{"jdk", "jdk/bin", "jdk/bin/java", "jdk/lib", "jdk/lib/modules", "jdk/release"}));
  // 04755 loses its setuid bit here, and 0600 below is widened to 0644.
  EXPECT_EQ(perm_of(out / "jdk/bin/java"), 0755u);
  EXPECT_EQ(perm_of(out / "jdk/lib/modules"), 0644u);
  // Listing from two levels up would reveal "root/escaped" or "root/escaped2" if either had been
  // written.
  EXPECT_EQ(tree(temp.path()),
            (std::vector<std::string>{"root", "root/runtime", "root/runtime/jdk", "root/runtime/jdk/bin",
                                      "root/runtime/jdk/bin/java", "root/runtime/jdk/lib",
                                      "root/runtime/jdk/lib/modules", "root/runtime/jdk/release", "rt.zip"}));
}

TEST_F(ArchiveTest, ExtractZipFailures) {
  auto missing = extract_zip(temp / "none.zip", out);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  test::write_file(temp / "bad.zip", "garbage");
  auto bad = extract_zip(temp / "bad.zip", out);
  ASSERT_FALSE(bad);
  // Unlike the missing file above, an unreadable archive gets the prefix for a damaged one.
  EXPECT_EQ(bad.error(), "Пошкоджений архів: Not a zip archive");
}

// An entry that cannot be written names itself: here a file stands where its folder goes.
TEST_F(ArchiveTest, ExtractZipFailureNamesTheEntry) {
  const fs::path path = temp / "clash.zip";
  // Order matters: "jdk/bin" must exist as a file before the second entry needs it as a folder.
  make_zip(path, {{"jdk/bin", "a file", std::nullopt}, {"jdk/bin/java", "#!/bin/sh\n", 0100755}});
  auto extracted = extract_zip(path, out);
  ASSERT_FALSE(extracted);
  EXPECT_EQ(extracted.error(), "jdk/bin/java: Not a directory (os error 20)");
}

// The disk fills up in the middle of an entry. The failed write ends the unpack of either kind;
// a tar.gz unpack used to go on and pad the file to its size with zeros, a cut file unpacked
// as a success.
TEST_F(ArchiveTest, WriteFailureOnAFullDiskEndsTheUnpack) {
  // Four times the 64 KiB disk below, so the write has to fail partway through this one entry.
  const std::string trust_store(256 * 1024, 't');
  make_tar_gz(temp / "rt.tar.gz", {tar_dir("jdk"), tar_file("jdk/lib/cacerts", 0644, trust_store)});
  make_zip(temp / "rt.zip", {{"jdk/lib/cacerts", trust_store, std::nullopt}});
  const auto outcomes = test::run_on_small_disk(out, 64 * 1024, [&] {
    const auto tar = extract_tar_gz(temp / "rt.tar.gz", out);
    // Clears what the first unpack left, so the zip starts with the space free again.
    fs::remove_all(out / "jdk");
    const auto zip = extract_zip(temp / "rt.zip", out);
    return (tar ? "unpacked" : tar.error()) + "\n" + (zip ? "unpacked" : zip.error());
  });
  // An empty result means the small disk could not be set up, so the test is skipped instead of
  // failing.
  if (!outcomes) GTEST_SKIP() << "no user and mount namespaces for a small disk";
  EXPECT_EQ(*outcomes,
            "Пошкоджений архів: Write failed: No space left on device (os error 28)\n"
            "jdk/lib/cacerts: No space left on device (os error 28)");
}

TEST_F(ArchiveTest, ExtractTarGzWritesNothingOutsideTheFolder) {
  const fs::path path = temp / "rt.tar.gz";
  // The link "jdk/out" climbs three levels from "jdk" and is dropped, so the later
  // "jdk/out/written-inside" creates "jdk/out" as a real folder. The absolute link, the hard link
  // to "../outside" and the fifo are dropped too.
  make_tar_gz(path, {
                        tar_dir("jdk", 0700),
                        tar_file("jdk/bin/java", 06755, "#!/bin/sh\n"),
                        tar_file("jdk/conf", 0600, "c"),
                        tar_file("jdk/lib/libjvm.so", 0777, "so"),
                        tar_symlink("jdk/legal", "conf"),
                        tar_hardlink("jdk/hard", "jdk/conf"),
                        tar_file("../escaped", 0644, "x"),
                        tar_file("jdk/../../escaped2", 0644, "x"),
                        tar_file("/tmp-abs-entry", 0644, "x"),
                        tar_symlink("jdk/out", "../../.."),
                        tar_symlink("jdk/abs", "/etc"),
                        tar_file("jdk/out/written-inside", 0644, "x"),
                        tar_hardlink("jdk/hard-out", "../outside"),
                        {"jdk/fifo", AE_IFIFO, 0644, {}, {}, {}},
                    });
  auto unpacked = extract_tar_gz(path, out);
  ASSERT_TRUE(unpacked) << unpacked.error();
  EXPECT_EQ(tree(out), (std::vector<std::string>{"jdk", "jdk/bin", "jdk/bin/java", "jdk/conf", "jdk/hard", "jdk/legal",
                                                 "jdk/lib", "jdk/lib/libjvm.so", "jdk/out", "jdk/out/written-inside"}));
  // Modes are normalised, not copied: the folder's 0700 becomes 0755, 06755 and 0777 become 0755,
  // and 0600 becomes 0644.
  EXPECT_EQ(perm_of(out / "jdk"), 0755u);
  EXPECT_EQ(perm_of(out / "jdk/bin/java"), 0755u);
  EXPECT_EQ(perm_of(out / "jdk/conf"), 0644u);
  EXPECT_EQ(perm_of(out / "jdk/lib/libjvm.so"), 0755u);
  EXPECT_EQ(fs::read_symlink(out / "jdk/legal"), "conf");
  EXPECT_EQ(test::read_file(out / "jdk/hard"), "c");
  EXPECT_FALSE(fs::is_symlink(out / "jdk/out"));
  // The listing of "root" holds all of out plus the "runtime" entry itself; one more would be an
  // escaped file.
  EXPECT_EQ(tree(temp / "root").size(), tree(out).size() + 1);
  EXPECT_FALSE(fs::exists(temp / "root/escaped"));
  EXPECT_FALSE(fs::exists("/tmp-abs-entry"));
}

TEST_F(ArchiveTest, ExtractTarGzRefusesWritingThroughALink) {
  const fs::path path = temp / "through.tar.gz";
  // The link itself stays inside the folder; it is the file addressed through it that ends the
  // unpack with an error, where an escaping name would only be skipped.
  make_tar_gz(path, {tar_dir("sub"), tar_symlink("link", "sub"), tar_file("link/file", 0644, "x")});
  auto unpacked = extract_tar_gz(path, out);
  ASSERT_FALSE(unpacked);
  EXPECT_TRUE(unpacked.error().starts_with("Пошкоджений архів: ")) << unpacked.error();
  EXPECT_FALSE(fs::exists(out / "sub/file"));
}

// A link judged by its text alone could climb out through another link: "jdk/sneak" ->
// "../self/../x" reads as "x" in the folder, but with "self" -> "." it is "x" beside the folder. Only leading ".." that
// stay below the link's own real folders are accepted.
TEST_F(ArchiveTest, ExtractTarGzRefusesLinksThatClimbThroughLinks) {
  const fs::path path = temp / "links.tar.gz";
  // From "jdk/legal", two levels deep, "../conf" and "../../jdk/./conf" stay inside, but
  // "../../../x" climbs a third. "self/.." and "legal/../.." are refused because their ".."
  // follows a name.
  make_tar_gz(path, {tar_dir("jdk"), tar_dir("jdk/legal"), tar_file("jdk/conf", 0644, "c"), tar_symlink("self", "."),
                     tar_symlink("up", "self/.."), tar_symlink("jdk/up2", "../self/.."),
                     tar_symlink("jdk/sneak", "../self/../x"), tar_symlink("jdk/legal/conf", "../conf"),
                     tar_symlink("jdk/legal/deep", "../../jdk/./conf"), tar_symlink("jdk/legal/out", "../../../x"),
                     tar_symlink("jdk/back", "legal/../..")});
  auto unpacked = extract_tar_gz(path, out);
  ASSERT_TRUE(unpacked) << unpacked.error();
  EXPECT_EQ(tree(out),
            (std::vector<std::string>{"jdk", "jdk/conf", "jdk/legal", "jdk/legal/conf", "jdk/legal/deep", "self"}));
  EXPECT_EQ(test::read_file(out / "jdk/legal/conf"), "c");
  EXPECT_EQ(test::read_file(out / "jdk/legal/deep"), "c");
}

// A hard link to a symlink is a second symlink with the same text, read from the hard link's
// folder: "jdk/up" -> "../x" stays inside, the same text in the top folder points beside it.
TEST_F(ArchiveTest, ExtractTarGzRefusesHardLinksToSymlinks) {
  const fs::path path = temp / "hard-to-soft.tar.gz";
  // "jdk/same" would still resolve inside the folder, yet it is dropped like "moved": the rule
  // covers every hard link to a symlink here, not just the harmful one.
  make_tar_gz(path, {tar_dir("jdk"), tar_file("x", 0644, "inside"), tar_symlink("jdk/up", "../x"),
                     tar_hardlink("moved", "jdk/up"), tar_hardlink("jdk/same", "jdk/up")});
  // Sits where "../x" leads from the top folder, so a "moved" symlink would reach a real outside
  // file.
  test::write_file(temp / "root" / "x", "outside");
  auto unpacked = extract_tar_gz(path, out);
  ASSERT_TRUE(unpacked) << unpacked.error();
  EXPECT_EQ(tree(out), (std::vector<std::string>{"jdk", "jdk/up", "x"}));
  EXPECT_EQ(test::read_file(out / "jdk/up"), "inside");
  EXPECT_FALSE(fs::is_symlink(out / "moved"));
}

TEST_F(ArchiveTest, ExtractTarGzFailures) {
  auto missing = extract_tar_gz(temp / "none.tar.gz", out);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

  const fs::path path = temp / "cut.tar.gz";
  make_tar_gz(path, {tar_file("big", 0644, std::string(200000, 'q'))});
  std::string bytes = test::read_file(path);
  // Half of the compressed bytes leaves a gzip stream that stops before its end.
  test::write_file(path, bytes.substr(0, bytes.size() / 2));
  auto cut = extract_tar_gz(path, out);
  ASSERT_FALSE(cut);
  // Only the prefix is compared, leaving the detail after it free to vary.
  EXPECT_TRUE(cut.error().starts_with("Пошкоджений архів: ")) << cut.error();

  test::write_file(temp / "plain.tar.gz", "this is no gzip data, nor a tar archive, just words.");
  auto plain = extract_tar_gz(temp / "plain.tar.gz", out);
  ASSERT_FALSE(plain);
  EXPECT_TRUE(plain.error().starts_with("Пошкоджений архів: ")) << plain.error();
}

}  // namespace
}  // namespace quorvane
