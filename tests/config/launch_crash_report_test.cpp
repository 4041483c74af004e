// Which crash report belongs to a run of the game.
#include <gtest/gtest.h>

#include <chrono>

#include "config/crash_report.hpp"
#include "support/temp_dir.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
// Start of the run in whole Unix seconds. The entries are dated relative to it, so results do not
// depend on when the test runs.
constexpr std::uint64_t kStart = 1'800'000'000;

// The date is set after the write, because writing the content would reset the modification time
// to now. The Unix seconds go through file_clock, as last_write_time does not take a system clock
// time.
void write_dated(const fs::path& path, std::int64_t unix_secs) {
  test::write_file(path, "---- Minecraft Crash Report ----");
  const auto when = std::chrono::sys_seconds(std::chrono::seconds(unix_secs));
  fs::last_write_time(path, std::chrono::file_clock::from_sys(when));
}

// Entries are added in rising time order, so each expected result is the newest one so far. A
// report 3 s before the start is ignored and one 1 s before it counts, so the start has a small
// leeway.
TEST(CrashReport, OnlyReportsOfThisRunCount) {
  test::TempDir instance;
  const auto reports = instance / "crash-reports";
  fs::create_directories(reports);
  EXPECT_EQ(newest_crash_report(instance.path(), kStart), std::nullopt);

  write_dated(reports / "old.txt", kStart - 3);
  EXPECT_EQ(newest_crash_report(instance.path(), kStart), std::nullopt);

  write_dated(reports / "just-before.txt", kStart - 1);
  EXPECT_EQ(newest_crash_report(instance.path(), kStart), reports / "just-before.txt");

  write_dated(reports / "later.txt", kStart + 30);
  EXPECT_EQ(newest_crash_report(instance.path(), kStart), reports / "later.txt");

  fs::create_directories(reports / "newest-folder");  // any kind of entry counts
  // Dated last, and 10 s after later.txt, so that the folder has to win by its time.
  fs::last_write_time(reports / "newest-folder",
                      std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(kStart + 40))));
  EXPECT_EQ(newest_crash_report(instance.path(), kStart), reports / "newest-folder");
}

// Directory iteration order is unspecified, so the test lists the folder itself to learn which of
// the two equal times comes last.
TEST(CrashReport, SameSecondGoesToTheEntryListedLast) {
  test::TempDir instance;
  const auto reports = instance / "crash-reports";
  fs::create_directories(reports);
  write_dated(reports / "a.txt", kStart + 5);
  write_dated(reports / "b.txt", kStart + 5);
  fs::path listed_last;
  for (const auto& entry : fs::directory_iterator(reports)) listed_last = entry.path();
  EXPECT_EQ(newest_crash_report(instance.path(), kStart), listed_last);
}

TEST(CrashReport, CandidateTable) {
  test::TempDir dir;
  write_dated(dir / "pre-epoch.txt", -100);
  write_dated(dir / "edge.txt", kStart - 2);
  EXPECT_EQ(crash_report_candidate(fs::directory_entry(dir / "pre-epoch.txt"), 0), std::nullopt);
  // The bound is inclusive: exactly 2 s before the start is still a candidate, while 3 s before is
  // not.
  const auto edge = crash_report_candidate(fs::directory_entry(dir / "edge.txt"), kStart);
  ASSERT_TRUE(edge.has_value());
  EXPECT_EQ(edge->first, kStart - 2);
  // An entry that does not exist gives no candidate instead of an exception.
  EXPECT_EQ(crash_report_candidate(fs::directory_entry(dir / "missing.txt"), 0), std::nullopt);
}

}  // namespace
}  // namespace quorvane
