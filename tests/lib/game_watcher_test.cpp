// The exit watcher against the fake game and a plain process ended by a signal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>

#include "lib/game_watcher.hpp"
#include "lib/launch_events.hpp"
#include "lib/launch_java.hpp"
#include "support/temp_dir.hpp"
#include "util/clock.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;

// One run of the fake game in an instance folder of its own. The folder is declared first because
// the log path is built from it.
struct WatchedRun {
  TempDir instance;
  fs::path log = instance / "logs" / "launcher-game.log";
  test::RecordingSink events;

  // Starts the fake game in the instance with both streams on the log, and watches it.
  nlohmann::json run_fake_game(std::uint64_t started_at) {
    // Opening with O_CREAT makes the file but not its parent folder, so logs has to exist first.
    fs::create_directories(log.parent_path());
    // Both streams get this one descriptor and so share a file position, which keeps their lines
    // from overwriting each other. O_CLOEXEC keeps the original descriptor out of the started
    // program.
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    platform::ProcessSpec spec;
    spec.program = "java";
    spec.args = {"-cp", test::compiled_java_fixture("fakegame").string(), "FakeGame"};
    spec.working_dir = instance.path();
    spec.stdout_fd = fd;
    spec.stderr_fd = fd;
    auto game = platform::spawn_process(spec);
    ::close(fd);
    EXPECT_TRUE(game.has_value());
    watch_game_exit(events, std::move(*game), instance.path(), log, "survival", started_at);
    const auto exit = events.wait_for(kGameExitEvent);
    EXPECT_TRUE(exit.has_value());
    return exit.value_or(nullptr);
  }
};

TEST(GameWatcher, CleanExitWithoutReport) {
  // The fake game prints its home folder, and the tail must show %HOME% in its place, so the user
  // name in the path does not leave with the log.
  ScopedEnv home("HOME", "/home/tester-olena");
  WatchedRun run;
  const auto exit = run.run_fake_game(unix_now_secs());
  EXPECT_EQ(exit["code"], 0);
  EXPECT_EQ(exit["crashed"], false);
  EXPECT_TRUE(exit["crashReport"].is_null());
  EXPECT_EQ(exit["slug"], "survival");
  const std::string tail = exit["logTail"];
  EXPECT_NE(tail.find("[fake game] stdout home=%HOME%"), std::string::npos) << tail;
  EXPECT_NE(tail.find("[fake game] stderr line"), std::string::npos) << tail;
  EXPECT_EQ(tail.find("/home/tester-olena"), std::string::npos);
}

TEST(GameWatcher, ReportWrittenDuringTheRunMeansCrashed) {
  ScopedEnv crash("FAKEGAME_CRASH", "1");
  WatchedRun run;
  const auto exit = run.run_fake_game(unix_now_secs());
  // The exit code is 0, so the fresh report alone makes this run count as crashed.
  EXPECT_EQ(exit["code"], 0);
  EXPECT_EQ(exit["crashed"], true);
  EXPECT_EQ(exit["crashReport"], (run.instance / "crash-reports" / "crash-fake-client.txt").string());
}

TEST(GameWatcher, OldReportIsIgnoredAndExitCodeCounts) {
  ScopedEnv code("FAKEGAME_EXIT", "3");
  WatchedRun run;
  const auto started_at = unix_now_secs();
  const auto old_report = run.instance / "crash-reports" / "crash-old.txt";
  test::write_file(old_report, "old");
  // Set 10 s back, the report is older than started_at. Left with its current time, it could pass
  // for one written during this run. The run still counts as crashed, but only because of exit
  // code 3.
  fs::last_write_time(old_report, fs::file_time_type::clock::now() - std::chrono::seconds(10));
  const auto exit = run.run_fake_game(started_at);
  EXPECT_EQ(exit["code"], 3);
  EXPECT_EQ(exit["crashed"], true);
  EXPECT_TRUE(exit["crashReport"].is_null());
}

TEST(GameWatcher, SignalDeathGivesNegativeCodeAndMissingLogGivesEmptyTail) {
  TempDir instance;
  test::RecordingSink events;
  platform::ProcessSpec spec;
  spec.program = "sleep";
  spec.args = {"30"};
  auto sleeper = platform::spawn_process(spec);
  ASSERT_TRUE(sleeper.has_value());
  // The process is not reaped until it is waited for, so its pid stays valid even if it dies
  // before the watcher begins. Signal 9 then comes out as code -9.
  ASSERT_EQ(::kill(static_cast<pid_t>(sleeper->pid()), SIGKILL), 0);
  watch_game_exit(events, std::move(*sleeper), instance.path(), instance / "logs" / "none.log", "creative",
                  unix_now_secs());
  // The list is read at once, without wait_for, so this relies on the event being delivered before
  // watch_game_exit returns.
  const auto all = events.events();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].name, "game-exit");
  EXPECT_EQ(json_text(all[0].payload),
            R"({"code":-9,"crashReport":null,"crashed":true,"logTail":"","slug":"creative"})");
}

}  // namespace
}  // namespace quorvane
