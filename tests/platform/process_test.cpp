// Starting programs: which file a program path names when the child runs in another folder.
#include "platform/process.hpp"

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

}  // namespace
}  // namespace quorvane::platform
