// Applying an update on a throw-away launcher named by APPIMAGE: the executable swap, its
// failures, and installers opened with the desktop's handler.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "platform/installer.hpp"
#include "platform/process.hpp"
#include "support/temp_dir.hpp"
#include "update/apply_update.hpp"
#include "util/paths.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

std::string marker_script(const fs::path& marker, const char* word) {
  return "#!/bin/sh\necho " + std::string(word) + " > '" + marker.string() + "'\n";
}

bool wait_for_file(const fs::path& path) {
  for (int i = 0; i < 500; ++i) {
    if (fs::exists(path) && !test::read_file(path).empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

unsigned mode_of(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

class ApplyUpdateTest : public ::testing::Test {
 protected:
  ApplyUpdateTest() : appimage_("APPIMAGE", (dir_ / "bin" / "quorvane-launcher").string()) {
    exe_ = dir_ / "bin" / "quorvane-launcher";
    test::write_file(exe_, marker_script(dir_ / "old-ran", "old"));
    fs::permissions(exe_, fs::perms(0750));
    update_ = dir_ / "updates" / "0.7" / "quorvane-launcher";
    test::write_file(update_, marker_script(dir_ / "new-ran", "new"));
    fs::permissions(update_, fs::perms(0644));
  }

  // The executable still works: it runs and writes its own marker.
  void expect_old_launcher_works() {
    EXPECT_EQ(test::read_file(exe_), marker_script(dir_ / "old-ran", "old"));
    auto run = platform::run_captured(exe_, {});
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->status.code, 0);
    EXPECT_EQ(test::read_file(dir_ / "old-ran"), "old\n");
  }

  test::TempDir dir_;
  test::ScopedEnv appimage_;
  fs::path exe_;
  fs::path update_;
};

TEST_F(ApplyUpdateTest, NewExecutableTakesThePlaceWithTheOldModeAndRuns) {
  ASSERT_TRUE(apply_update(update_));

  ASSERT_TRUE(wait_for_file(dir_ / "new-ran"));
  EXPECT_EQ(test::read_file(dir_ / "new-ran"), "new\n");
  EXPECT_EQ(test::read_file(exe_), marker_script(dir_ / "new-ran", "new"));
  EXPECT_EQ(mode_of(exe_), 0750u);
  const fs::path aside = dir_ / "bin" / "quorvane-launcher.old";
  EXPECT_EQ(test::read_file(aside), marker_script(dir_ / "old-ran", "old"));
  // Nothing else is left beside the executable.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "bin"), fs::directory_iterator()), 2);

  remove_old_executable();
  EXPECT_FALSE(fs::exists(aside));
  EXPECT_TRUE(fs::exists(exe_));
}

TEST_F(ApplyUpdateTest, FailedCopyLeavesTheOldExecutableWorking) {
  auto result = apply_update(dir_ / "updates" / "missing");

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Не вдалося записати оновлення: No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(dir_ / "bin" / "quorvane-launcher.old"));
  EXPECT_EQ(mode_of(exe_), 0750u);
  expect_old_launcher_works();
}

TEST_F(ApplyUpdateTest, FailedRenameOfTheExecutableChangesNothing) {
  // The aside name is taken by a folder that cannot be removed.
  test::write_file(dir_ / "bin" / "quorvane-launcher.old" / "keep", "x");

  auto result = apply_update(update_);

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Немає прав замінити " + exe_.string() + ": Is a directory (os error 21)");
  expect_old_launcher_works();
  EXPECT_FALSE(fs::exists(dir_ / "new-ran"));
}

TEST_F(ApplyUpdateTest, NewExecutableThatCannotStartIsRolledBack) {
  test::write_file(update_, std::string("\x7f" "ELF broken", 10));

  auto result = apply_update(update_);

  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Не вдалося запустити нову версію: ")) << result.error();
  EXPECT_FALSE(fs::exists(dir_ / "bin" / "quorvane-launcher.old"));
  expect_old_launcher_works();
}

TEST_F(ApplyUpdateTest, DebPackageIsOpenedWithTheDesktopHandler) {
  const fs::path tools = dir_ / "tools";
  test::write_file(tools / "xdg-open", "#!/bin/sh\necho \"$@\" > '" + (dir_ / "opened").string() + "'\n");
  fs::permissions(tools / "xdg-open", fs::perms(0755));
  const fs::path package = dir_ / "updates" / "0.7" / "Quorvane_0.7_amd64.DEB";
  test::write_file(package, "package");
  {
    test::ScopedEnv path("PATH", tools.string());
    ASSERT_TRUE(apply_update(package));
    ASSERT_TRUE(wait_for_file(dir_ / "opened"));
  }
  EXPECT_EQ(test::read_file(dir_ / "opened"), package.string() + "\n");
  EXPECT_EQ(test::read_file(exe_), marker_script(dir_ / "old-ran", "old"));

  test::ScopedEnv empty_path("PATH", (dir_ / "nothing").string());
  auto missing_handler = apply_update(package);
  ASSERT_FALSE(missing_handler);
  EXPECT_EQ(missing_handler.error(), "Не вдалося запустити інсталятор: No such file or directory (os error 2)");
}

TEST(InstallerKindTest, OnlyDebPackagesAreInstallersHere) {
  using platform::InstallerKind;
  struct Case {
    const char* name;
    InstallerKind expected;
  };
  for (const Case c : {Case{"quorvane_0.7_amd64.deb", InstallerKind::DesktopPackage},
                       Case{".deb", InstallerKind::DesktopPackage}, Case{"deb", InstallerKind::None},
                       Case{"quorvane-setup.exe", InstallerKind::None}, Case{"quorvane.msi", InstallerKind::None},
                       Case{"quorvane.appimage", InstallerKind::None}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::installer_kind(c.name), c.expected);
  }
}

}  // namespace
}  // namespace quorvane
