// The launcher program's start-up without a display: the window cannot be made, so the run
// fails, and the program ends with 101 and the start-up failure text.
#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "support/temp_dir.hpp"

namespace quorvane {
namespace {

TEST(LauncherStartup, WithoutADisplayTheProgramEndsWith101AndItsText) {
  test::TempDir home;
  test::ScopedEnv data{"QUORVANE_HOME", home.path().string()};
  test::ScopedEnv display{"DISPLAY", std::nullopt};
  test::ScopedEnv wayland{"WAYLAND_DISPLAY", std::nullopt};
  test::ScopedEnv gdk{"GDK_BACKEND", std::nullopt};
  const auto run = platform::run_captured(QUORVANE_LAUNCHER_BINARY, {});
  ASSERT_TRUE(run.has_value()) << run.error();
  EXPECT_EQ(run->status.code, 101);
  EXPECT_FALSE(run->status.signaled);
  EXPECT_NE(run->stderr_text.find("error while running Quorvane launcher"), std::string::npos) << run->stderr_text;
}

}  // namespace
}  // namespace quorvane
