// Starting programs: which file a program path names when the child runs in another folder,
// and a set-up that cannot be made.
#include "platform/process.hpp"

#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace quorvane::platform {
namespace {

namespace fs = std::filesystem;

void write_script(const fs::path& path, std::string_view says) {
  test::write_file(path, "#!/bin/sh\necho " + std::string(says) + " > \"$1\"\n");
  fs::permissions(path, fs::perms::owner_all);
}

// A relative program path is the launcher's: the child's working folder may hold a file of the
// same name (a game instance or a work folder filled from a manifest), and that one never runs.
TEST(SpawnProcess, RelativeProgramPathIsTakenFromTheLauncherFolderNotTheChildFolder) {
  test::TempDir root;
  write_script(root / "launcher/bin/tool", "checked");
  write_script(root / "work/bin/tool", "planted");
  fs::create_directories(root / "alone");
  const fs::path out = root / "out.txt";
  test::ScopedCwd cwd(root / "launcher");

  for (const fs::path& work : {root / "work", root / "alone"}) {
    SCOPED_TRACE(work.filename().string());
    fs::remove(out);
    auto process = spawn_process({"bin/tool", {out.string()}, work});
    ASSERT_TRUE(process) << process.error();
    auto status = process->wait();
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(status->code, 0);
    EXPECT_EQ(test::read_file(out), "checked\n");
  }
}

// A descriptor beyond the process's table cannot be handed to a child. The start fails instead
// of running the program with the launcher's own output streams.
TEST(SpawnProcess, StreamThatCannotBeHandedOnFailsTheStart) {
  test::TempDir root;
  write_script(root / "tool", "ran");
  const int beyond_table = static_cast<int>(::sysconf(_SC_OPEN_MAX));
  for (bool output : {true, false}) {
    SCOPED_TRACE(output ? "stdout" : "stderr");
    ProcessSpec spec{root / "tool", {(root / "out.txt").string()}, root.path()};
    (output ? spec.stdout_fd : spec.stderr_fd) = beyond_table;
    auto process = spawn_process(spec);
    ASSERT_FALSE(process);
    EXPECT_EQ(process.error(), "Bad file descriptor (os error 9)");
  }
  EXPECT_FALSE(fs::exists(root / "out.txt"));
}

}  // namespace
}  // namespace quorvane::platform
