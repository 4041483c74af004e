// The data directory (override, portable mode, legacy folder), the executable beside it, and
// the name, path and character helpers.
#include "util/paths.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"
#include "util/hex.hpp"

namespace quorvane {
namespace {

using test::ScopedEnv;
using test::TempDir;
using test::write_file;

// A controlled world: the executable (APPIMAGE) in "app", the per-user base (APPDATA) in "base".
class DataDirTest : public ::testing::Test {
 protected:
  // Runs after the members below are set up, so the environment already points at these two paths
  // when the file and the folder are created.
  DataDirTest() {
    write_file(exe(), "elf");
    fs::create_directories(base());
  }
  fs::path exe() const { return root / "app" / "launcher.AppImage"; }
  fs::path base() const { return root / "base"; }

  // Must stay the first member: base() and exe() read it in the initializers of the variables
  // below. Destruction runs in reverse, so the folder outlives those variables.
  TempDir root;
  // Starts each test without an override, since a value inherited from the shell would win over
  // the base folder and portable mode.
  ScopedEnv home{"QUORVANE_HOME", std::nullopt};
  ScopedEnv appdata{"APPDATA", base().string()};
  ScopedEnv appimage{"APPIMAGE", exe().string()};
};

TEST_F(DataDirTest, HomeOverrideCountsOnlyWhenNotBlankAndIsUsedUntrimmed) {
  test::ScopedCwd cwd(root.path());
  // Whether the value is blank is judged without its surrounding whitespace, yet a value that
  // counts is used as given: "/srv/games " keeps its trailing space. Blank values and text that is
  // not valid UTF-8 fall back to the per-user base.
  const std::pair<const char*, fs::path> cases[] = {
      {"/srv/games ", "/srv/games "},
      {" /srv/games ", root / " /srv/games "},  // relative: it begins with a space
      {"relative/dir", root / "relative/dir"},
      {"   ", base() / ".quorvane"},
      {"\t\n", base() / ".quorvane"},
      {"", base() / ".quorvane"},
      {"/bad/\xff", base() / ".quorvane"},
  };
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(value);
    ScopedEnv set("QUORVANE_HOME", value);
    EXPECT_EQ(data_dir(), expected);
  }
}

// The game starts in its instance folder, so every base is made absolute against the working
// folder of the moment the data directory is resolved.
TEST_F(DataDirTest, RelativeBasesAreMadeAbsoluteAgainstTheWorkingFolder) {
  test::ScopedCwd cwd(root.path());
  // Only rel-base holds a legacy folder, so only the second case goes through the rename.
  fs::create_directories(root / "rel-base/.zerbanic");
  const std::pair<const char*, fs::path> cases[] = {
      {"base", root / "base/.quorvane"},
      {"rel-base", root / "rel-base/.quorvane"},  // after the legacy move
      {"", root / ".quorvane"},
  };
  for (const auto& [appdata_value, expected] : cases) {
    SCOPED_TRACE(appdata_value);
    ScopedEnv set("APPDATA", appdata_value);
    EXPECT_EQ(data_dir(), expected);
  }
  // The returned path would look the same without a move; this shows that the folder really
  // arrived.
  EXPECT_TRUE(fs::is_directory(root / "rel-base/.quorvane"));
}

TEST_F(DataDirTest, PortableFlagBesideTheExecutableMustBeARegularFile) {
  EXPECT_EQ(portable_data_dir(), std::nullopt);
  fs::create_directory(root / "app" / "portable.flag");
  EXPECT_EQ(portable_data_dir(), std::nullopt) << "a folder named portable.flag is not the flag";
  EXPECT_EQ(data_dir(), base() / ".quorvane");

  // The folder has to go first, because a file cannot be written where a directory of that name
  // stands. The flag that replaces it is empty: its presence counts, not its content.
  fs::remove(root / "app" / "portable.flag");
  write_file(root / "app" / "portable.flag", "");
  EXPECT_EQ(portable_data_dir(), root / "app" / "Quorvane-data");
  EXPECT_EQ(data_dir(), root / "app" / "Quorvane-data");

  // The flag file is still in place here, so both rules apply and the order between them is what
  // gets tested.
  ScopedEnv set("QUORVANE_HOME", "/override");
  EXPECT_EQ(data_dir(), "/override") << "the override wins over portable mode";
}

TEST_F(DataDirTest, AppImageMustNameARegularFile) {
  EXPECT_EQ(launcher_exe_path(), exe());
  // The folder exists, so a mere existence check would accept it.
  ScopedEnv folder("APPIMAGE", (root / "app").string());
  EXPECT_NE(launcher_exe_path(), root / "app");
  // An empty result would also pass the inequality above, so the presence of a path is checked
  // separately.
  EXPECT_TRUE(launcher_exe_path().has_value()) << "falls back to the running executable";
}

TEST_F(DataDirTest, AnythingNamedDotQuorvaneIsTheDataDirectoryAndStopsTheLegacyMove) {
  fs::create_directory(base() / ".zerbanic");
  // What counts is that the name is taken, not what kind of entry takes it: the path is returned
  // even though it is no folder, and the legacy folder stays where it is.
  write_file(base() / ".quorvane", "a plain file");
  EXPECT_EQ(data_dir(), base() / ".quorvane");
  EXPECT_TRUE(fs::is_directory(base() / ".zerbanic"));
}

TEST_F(DataDirTest, LegacyFolderIsRenamedOnce) {
  write_file(base() / ".zerbanic" / "settings.json", "{}");
  EXPECT_EQ(data_dir(), base() / ".quorvane");
  EXPECT_FALSE(fs::exists(base() / ".zerbanic"));
  EXPECT_EQ(test::read_file(base() / ".quorvane" / "settings.json"), "{}");

  // The first call has left .quorvane in place. A second legacy folder therefore meets a taken
  // name and is not moved over it.
  fs::create_directory(base() / ".zerbanic");
  EXPECT_EQ(data_dir(), base() / ".quorvane");
  EXPECT_TRUE(fs::exists(base() / ".zerbanic")) << "a later legacy folder is left alone";
}

TEST_F(DataDirTest, LegacyFileIsNotMoved) {
  // Only a directory qualifies for the move; a regular file of that name is passed over and the
  // new name is returned.
  write_file(base() / ".zerbanic", "not a folder");
  EXPECT_EQ(data_dir(), base() / ".quorvane");
  EXPECT_TRUE(fs::is_regular_file(base() / ".zerbanic"));
}

TEST_F(DataDirTest, FailedLegacyRenameKeepsUsingTheLegacyFolder) {
  fs::create_directory(base() / ".zerbanic");
  // Others may pass through the test folders but not write into the base folder.
  fs::permissions(root.path(), fs::perms::others_exec, fs::perm_options::add);
  // Renaming an entry needs write access to the folder that holds it, which others lack here. The
  // owner still has it, so the lookup has to run under another user for the rename to fail.
  fs::permissions(base(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  const std::string seen = test::run_unprivileged([] { return data_dir().string(); });
  EXPECT_EQ(seen, (base() / ".zerbanic").string());
  EXPECT_TRUE(fs::is_directory(base() / ".zerbanic"));
  EXPECT_FALSE(fs::exists(base() / ".quorvane"));
}

TEST_F(DataDirTest, FixedFoldersHangBelowTheDataDirectory) {
  ScopedEnv set("QUORVANE_HOME", "/data");
  // The folder name goes through the same replacement as in the SanitizeName cases: six Cyrillic
  // letters and one space give seven underscores, and the digit stays.
  EXPECT_EQ(instance_dir("Сервер 1"), fs::path("/data/instances/_______1"));
  EXPECT_EQ(versions_dir(), fs::path("/data/versions"));
  EXPECT_EQ(assets_dir(), fs::path("/data/assets"));
}

TEST_F(DataDirTest, RemovesTheMovedAsideExecutableOnly) {
  // An existing extension is replaced by .old; a name without one gets it appended.
  EXPECT_EQ(moved_aside_path("/opt/q/Quorvane.AppImage"), fs::path("/opt/q/Quorvane.old"));
  EXPECT_EQ(moved_aside_path("/opt/q/quorvane"), fs::path("/opt/q/quorvane.old"));
  remove_old_executable();  // nothing to remove: no failure
  // This is the moved-aside name of the fixture's executable: launcher.AppImage becomes
  // launcher.old in the same folder.
  write_file(root / "app" / "launcher.old", "old");
  remove_old_executable();
  EXPECT_FALSE(fs::exists(root / "app" / "launcher.old"));
  EXPECT_TRUE(fs::exists(exe()));
}

TEST(SanitizeName, ReplacesEachCharacterOutsideTheSafeSetAndTrimsDots) {
  // One underscore stands for one character, not one byte: the four-byte emoji gives a single "_",
  // while two invalid bytes give two. Dots are trimmed only at the ends, so "../x" becomes "_x"
  // and "a..b" is unchanged. A name with nothing left, such as "...", becomes "server".
  const std::pair<const char*, const char*> cases[] = {
      {"My Server!", "My_Server_"},
      {"../x", "_x"},
      {"...", "server"},
      {"", "server"},
      {".hidden.", "hidden"},
      {"a..b", "a..b"},
      {"Сервер 1", "_______1"},
      {"a/b\\c", "a_b_c"},
      {"ok-1_v2.0", "ok-1_v2.0"},
      {"\xF0\x9F\x98\x80x", "_x"},
      {"\xff\xfe", "__"},
      {"._.", "_"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(sanitize_name(text), expected) << text;
}

TEST(SafeJoin, AcceptsPlainRelativePaths) {
  // Backslashes count as separators and turn into slashes, but doubled slashes and an inner "."
  // step are kept as written. Only a component that is exactly ".." is a parent step, so "..." and
  // "a..b" are ordinary names.
  const std::pair<const char*, const char*> cases[] = {
      {"mods/a.jar", "/inst/mods/a.jar"},
      {"config\\sub\\b.toml", "/inst/config/sub/b.toml"},
      {"mods//a.jar", "/inst/mods//a.jar"},
      {"mods/./a.jar", "/inst/mods/./a.jar"},
      {"...", "/inst/..."},
      {"a..b/c", "/inst/a..b/c"},
  };
  for (const auto& [relative, expected] : cases) {
    auto joined = safe_join("/inst", relative);
    ASSERT_TRUE(joined) << relative;
    // Compared as text because path equality treats a doubled slash as a single one and would not
    // notice a change there.
    EXPECT_EQ(joined->string(), expected);
  }
}

TEST(SafeJoin, RefusesRootsDrivesDotFirstAndParentSteps) {
  // A parent step is refused even where the result would stay inside the root, as in "mods/..". A
  // "." step is refused only in first place: "./a.jar" fails here while "mods/./a.jar" is accepted
  // above.
  for (const char* relative : {"", "/etc/x", "\\x", "C:\\x", "C:x", "z:", "./a.jar", "../a.jar", "mods/../../a.jar",
                               "mods/..", "//server/share/a", ".\\a", "/", ".//a"}) {
    auto joined = safe_join("/inst", relative);
    ASSERT_FALSE(joined) << relative;
    // The message quotes the text as it came in, with its backslashes unchanged.
    EXPECT_EQ(joined.error(), std::string("Небезпечний шлях у маніфесті: ") + relative);
  }
}

TEST(SafeJoin, RefusesAnyNulByteAndShowsItAsAnEscape) {
  using namespace std::string_literals;
  // The s suffix keeps the bytes after a NUL; a plain literal turned into a string would end
  // there. System calls stop at a NUL too, so "..\0a" would reach them as "..".
  const std::pair<std::string, std::string> cases[] = {
      {"..\0a"s, "..\\u0000a"},
      {"a.jar\0"s, "a.jar\\u0000"},
      {"\0"s, "\\u0000"},
      {"x\0\0y"s, "x\\u0000\\u0000y"},
  };
  for (const auto& [relative, shown] : cases) {
    for (const auto& joined : {safe_join("/inst", relative), safe_join_name("/inst", relative)}) {
      ASSERT_FALSE(joined) << shown;
      EXPECT_EQ(joined.error(), "Небезпечний шлях у маніфесті: " + shown);
    }
  }
}

TEST(SafeJoinName, TakesOneComponentOnly) {
  for (const char* name : {"1.21.1", "neoforge-21.1.248", "...", "a..b"})
    EXPECT_EQ(safe_join_name("/data/versions", name).value_or("refused"), fs::path("/data/versions") / name) << name;
  // Stricter than safe_join: "a/b" is a valid relative path there, but here a separator of either
  // kind is refused, as is a colon after a drive letter.
  for (const char* name : {"", ".", "..", "a/b", "a\\b", "C:x", "x:", "/abs"}) {
    auto joined = safe_join_name("/data/versions", name);
    ASSERT_FALSE(joined) << name;
    EXPECT_EQ(joined.error(), std::string("Небезпечний шлях у маніфесті: ") + name);
  }
}

TEST(CharacterFilters, KeepOnlyTheirCharactersInOrder) {
  // Letter case is kept, and bytes outside ASCII are dropped.
  EXPECT_EQ(hex_digits_only("0a1B-zZ9"), "0a1B9");
  EXPECT_EQ(hex_digits_only("ґ12\xff"), "12");
  EXPECT_EQ(site_path_chars_only("/news/ok-1?x=<b>"), "/news/ok-1xb");
  // Dots are not among the kept characters, so parent steps lose their meaning. The three slashes
  // remain and are not merged.
  EXPECT_EQ(site_path_chars_only("../../етц/A_b"), "///A_b");
}

}  // namespace
}  // namespace quorvane
