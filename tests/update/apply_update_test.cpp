// Applying an update on a throw-away launcher named by APPIMAGE: the executable swap as the
// folder sees it, with and without hard links, its failures, and installers opened with the
// desktop's handler.
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "platform/installer.hpp"
#include "platform/process.hpp"
#include "support/temp_dir.hpp"
#include "update/apply_update.hpp"
#include "util/paths.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// The script overwrites the marker with its one word and a newline, so the marker's content tells
// which launcher ran: "new" gives "new\n" in new-ran. The path stands in single quotes and so must
// not contain one itself.
std::string marker_script(const fs::path& marker, const char* word) {
  return "#!/bin/sh\necho " + std::string(word) + " > '" + marker.string() + "'\n";
}

// Polls 500 times at 10 ms, about 5 seconds. An existing file is not enough: the shell creates it
// for the redirection before echo writes, so a reader could find it still empty.
bool wait_for_file(const fs::path& path) {
  for (int i = 0; i < 500; ++i) {
    if (fs::exists(path) && !test::read_file(path).empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Keeps the permission bits with setuid, setgid and sticky, without the file type. A path that
// stat refuses gives 0, which fails a comparison with 0750.
unsigned mode_of(const fs::path& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// What happens to the names in one folder, in order: "create", "close" (after writing), "from"
// and "to" (the two halves of a rename), "delete", each followed by the name.
class FolderEvents {
 public:
  // Events are queued only from the moment the watch exists, so the object must be made before the
  // work it observes. IN_NONBLOCK lets so_far() end on an empty queue where it would otherwise
  // wait for the next event.
  explicit FolderEvents(const fs::path& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(::inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_CLOSE_WRITE | IN_MOVE | IN_DELETE), 0);
  }
  ~FolderEvents() { ::close(fd_); }
  FolderEvents(const FolderEvents&) = delete;
  FolderEvents& operator=(const FolderEvents&) = delete;

  // The events since the last call.
  std::vector<std::string> so_far() {
    std::vector<std::string> seen;
    // The records are read in place through an inotify_event pointer, so the buffer needs that
    // type's alignment.
    alignas(inotify_event) char buffer[64 * 1024];
    // One read can return several events. The loop ends when the queue is drained and read gives
    // -1.
    for (ssize_t got; (got = ::read(fd_, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        // len counts the NUL padding after the name as well. Building the string from the pointer
        // stops at the first NUL, so no padding gets into the text.
        seen.push_back(what(event->mask) + " " + std::string(event->len > 0 ? event->name : ""));
        // Records vary in length: the next one starts after the fixed header and the padded name.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return seen;
  }

 private:
  // A rename inside the folder arrives as two events, IN_MOVED_FROM and then IN_MOVED_TO. Of the
  // watched bits only IN_DELETE is left for the last line.
  static std::string what(std::uint32_t mask) {
    if (mask & IN_CREATE) return "create";
    if (mask & IN_CLOSE_WRITE) return "close";
    if (mask & IN_MOVED_FROM) return "from";
    if (mask & IN_MOVED_TO) return "to";
    return "delete";
  }
  int fd_;
};

// Runs work on a thread whose kernel refuses every hard link with EPERM, as a file system
// without hard links (FAT, a portable launcher's USB stick) does. The filter dies with the thread.
void without_hard_links(const std::function<void()>& work) {
  // A seccomp filter cannot be taken off again, so it goes on a thread of its own and the rest of
  // the test keeps its hard links. Joining before the return keeps the captured references valid.
  std::thread([&] {
    // The jump operands count the instructions to skip on a match. linkat skips 2, the next
    // comparison and ALLOW, and link skips 1, ALLOW, so both land on the EPERM return. Where
    // SYS_link does not exist, linkat is compared twice to keep these distances right.
    sock_filter refuse_links[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_linkat, 2, 0),
#ifdef SYS_link
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_link, 1, 0),
#else
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_linkat, 1, 0),
#endif
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(refuse_links)), refuse_links};
    // Without this flag the kernel lets only a privileged process install a filter.
    ASSERT_EQ(::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0), 0);
    // With flags 0 the filter covers this thread and what it starts later, not the threads already
    // running. A failed assertion leaves only this lambda: work is then skipped and the caller
    // goes on.
    ASSERT_EQ(::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program), 0) << std::strerror(errno);
    work();
  }).join();
}

// Both launchers are shell scripts with markers of their own, so a test can tell which one ran.
// The installed one has mode 0750 and the downloaded one 0644, which shows where the mode after a
// swap comes from.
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
    // The result carries the exit status, so the script has ended and its marker can be read
    // without polling.
    auto run = platform::run_captured(exe_, {});
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->status.code, 0);
    EXPECT_EQ(test::read_file(dir_ / "old-ran"), "old\n");
  }

  // Declared before appimage_, whose initialiser already builds a path from it.
  test::TempDir dir_;
  test::ScopedEnv appimage_;
  fs::path exe_;
  fs::path update_;
};

TEST_F(ApplyUpdateTest, NewExecutableTakesThePlaceWithTheOldModeAndRuns) {
  ASSERT_TRUE(apply_update(update_));

  // apply_update may return before the started script has written, hence the wait.
  ASSERT_TRUE(wait_for_file(dir_ / "new-ran"));
  EXPECT_EQ(test::read_file(dir_ / "new-ran"), "new\n");
  EXPECT_EQ(test::read_file(exe_), marker_script(dir_ / "new-ran", "new"));
  // The update file was 0644, so 0750 can only have come from the replaced executable.
  EXPECT_EQ(mode_of(exe_), 0750u);
  const fs::path aside = dir_ / "bin" / "quorvane-launcher.old";
  EXPECT_EQ(test::read_file(aside), marker_script(dir_ / "old-ran", "old"));
  // Nothing else is left beside the executable.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "bin"), fs::directory_iterator()), 2);

  remove_old_executable();
  EXPECT_FALSE(fs::exists(aside));
  EXPECT_TRUE(fs::exists(exe_));
}

// The executable's name is never moved away or deleted: it goes from the old file to the new
// one in one rename, after the new one was written in full.
TEST_F(ApplyUpdateTest, LauncherPathNamesAWholeExecutableThroughoutTheSwap) {
  FolderEvents events(dir_ / "bin");
  ASSERT_TRUE(apply_update(update_));

  // The .old name appears with "create" and without a "close" or a "from" of the launcher: it is a
  // second hard link to the old file. The last rename then replaces the launcher's name, which
  // shows up only as "to".
  EXPECT_EQ(events.so_far(),
            (std::vector<std::string>{"create quorvane-launcher.old", "create quorvane-launcher.update-new",
                                      "close quorvane-launcher.update-new", "from quorvane-launcher.update-new",
                                      "to quorvane-launcher"}));
  EXPECT_EQ(test::read_file(dir_ / "bin" / "quorvane-launcher.old"), marker_script(dir_ / "old-ran", "old"));
  EXPECT_EQ(test::read_file(exe_), marker_script(dir_ / "new-ran", "new"));
  ASSERT_TRUE(wait_for_file(dir_ / "new-ran"));
}

TEST_F(ApplyUpdateTest, WithoutHardLinksTheExecutableIsRenamedAsideFirst) {
  FolderEvents events(dir_ / "bin");
  Result<> failed_copy, applied;
  without_hard_links([&] {
    // The missing source makes the copy fail after the executable has been moved aside. The second
    // call starts from the restored folder, so one event list covers both.
    failed_copy = apply_update(dir_ / "updates" / "missing");
    applied = apply_update(update_);
  });

  EXPECT_EQ(failed_copy, fail("Не вдалося записати оновлення: No such file or directory (os error 2)"));
  ASSERT_TRUE(applied) << applied.error();
  // Without links the launcher's name is absent between its "from" and the next "to". The failed
  // copy shows no "create", as its source could not be opened, and the rollback renames the old
  // file back.
  EXPECT_EQ(
      events.so_far(),
      (std::vector<std::string>{
          // the failed copy, rolled back
          "from quorvane-launcher", "to quorvane-launcher.old", "from quorvane-launcher.old", "to quorvane-launcher",
          // the update
          "from quorvane-launcher", "to quorvane-launcher.old", "create quorvane-launcher.update-new",
          "close quorvane-launcher.update-new", "from quorvane-launcher.update-new", "to quorvane-launcher"}));
  EXPECT_EQ(test::read_file(dir_ / "bin" / "quorvane-launcher.old"), marker_script(dir_ / "old-ran", "old"));
  EXPECT_EQ(mode_of(exe_), 0750u);
  ASSERT_TRUE(wait_for_file(dir_ / "new-ran"));
}

TEST_F(ApplyUpdateTest, FailedCopyLeavesTheOldExecutableWorking) {
  auto result = apply_update(dir_ / "updates" / "missing");

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Не вдалося записати оновлення: No such file or directory (os error 2)");
  // Here links work, so the old executable never left its name and undoing the step means removing
  // the aside name.
  EXPECT_FALSE(fs::exists(dir_ / "bin" / "quorvane-launcher.old"));
  EXPECT_EQ(mode_of(exe_), 0750u);
  expect_old_launcher_works();
}

TEST_F(ApplyUpdateTest, FailedRenameOfTheExecutableChangesNothing) {
  // The aside name is taken by a folder that cannot be removed.
  test::write_file(dir_ / "bin" / "quorvane-launcher.old" / "keep", "x");

  auto result = apply_update(update_);

  ASSERT_FALSE(result);
  // Error 21 is the system's EISDIR for the folder in the way. The old executable is untouched
  // because this step comes before the copy.
  EXPECT_EQ(result.error(), "Немає прав замінити " + exe_.string() + ": Is a directory (os error 21)");
  expect_old_launcher_works();
  EXPECT_FALSE(fs::exists(dir_ / "new-ran"));
}

TEST_F(ApplyUpdateTest, NewExecutableThatCannotStartIsRolledBack) {
  // The ELF magic without a usable header is refused only when the file is executed, so the
  // failure comes after the swap. The literal is split because the E would otherwise be read as
  // one more digit of the hex escape.
  test::write_file(update_, std::string("\x7f"
                                        "ELF broken",
                                        10));

  auto result = apply_update(update_);

  ASSERT_FALSE(result);
  // Only the prefix is compared; the system's own reason follows it.
  EXPECT_TRUE(result.error().starts_with("Не вдалося запустити нову версію: ")) << result.error();
  EXPECT_FALSE(fs::exists(dir_ / "bin" / "quorvane-launcher.old"));
  expect_old_launcher_works();
}

TEST_F(ApplyUpdateTest, DebPackageIsOpenedWithTheDesktopHandler) {
  const fs::path tools = dir_ / "tools";
  test::write_file(tools / "xdg-open", "#!/bin/sh\necho \"$@\" > '" + (dir_ / "opened").string() + "'\n");
  fs::permissions(tools / "xdg-open", fs::perms(0755));
  // The upper-case ending checks that the kind of file is recognised whatever its case.
  const fs::path package = dir_ / "updates" / "0.7" / "Quorvane_0.7_amd64.DEB";
  test::write_file(package, "package");
  {
    // PATH holds nothing but the tools folder. The script still runs, since /bin/sh is named in
    // full and echo is built into the shell.
    test::ScopedEnv path("PATH", tools.string());
    ASSERT_TRUE(apply_update(package));
    ASSERT_TRUE(wait_for_file(dir_ / "opened"));
  }
  EXPECT_EQ(test::read_file(dir_ / "opened"), package.string() + "\n");
  EXPECT_EQ(test::read_file(exe_), marker_script(dir_ / "old-ran", "old"));

  // With no xdg-open on PATH the start itself fails, and this has to come back as an error.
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
  // The ending is compared with its dot: ".deb" counts, although std::filesystem sees no extension
  // in that name, and "deb" does not.
  for (const Case c :
       {Case{"quorvane_0.7_amd64.deb", InstallerKind::DesktopPackage}, Case{".deb", InstallerKind::DesktopPackage},
        Case{"deb", InstallerKind::None}, Case{"quorvane-setup.exe", InstallerKind::None},
        Case{"quorvane.msi", InstallerKind::None}, Case{"quorvane.appimage", InstallerKind::None}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::installer_kind(c.name), c.expected);
  }
}

}  // namespace
}  // namespace quorvane
