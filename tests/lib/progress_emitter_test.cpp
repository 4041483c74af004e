// The launch's progress reporter: the repeat throttle, the event payload, serialised emits.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "lib/progress_emitter.hpp"
#include "util/json.hpp"

namespace quorvane {
namespace {

// Checks ProgressEmitter with a clock that moves only when told to and a sink that records what
// reaches it. The table test builds a fresh clock, sink and emitter for each case, because the
// throttle depends on earlier reports; it then advances the clock, calls the stage_progress()
// callback and compares the recorded done values. The payload test calls emit_launch_progress
// directly. The concurrency test passes no clock and relies on the sink to notice overlapping
// calls from eight threads.
class ManualClock final : public Clock {
 public:
  time_point now() override { return now_; }
  void sleep_for(std::chrono::milliseconds duration) override { now_ += duration; }
  void advance(std::chrono::milliseconds duration) { now_ += duration; }

 private:
  // Starts an hour past the epoch, so a default-constructed time point lies much further back than
  // the 120 ms interval.
  time_point now_{std::chrono::hours(1)};
};

class RecordingSink final : public EventSink {
 public:
  void emit(std::string_view event, const nlohmann::json& payload) override {
    // Counted before the mutex is taken: two emits in flight at once raise the counter to 2 here,
    // while a count kept under the lock could never pass 1. Nothing resets the flag, so one
    // overlap is enough to fail the test.
    if (++inside_ > 1) overlapped_ = true;
    {
      std::lock_guard lock(mutex_);
      events_.emplace_back(std::string(event), payload);
    }
    --inside_;
  }
  std::vector<std::pair<std::string, nlohmann::json>> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  bool overlapped() const { return overlapped_; }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, nlohmann::json>> events_;
  std::atomic<int> inside_{0};
  std::atomic<bool> overlapped_{false};
};

struct Report {
  int after_ms;  // since the previous report
  const char* stage;
  const char* message;
  std::uint64_t done, total;
};

TEST(ProgressEmitterTest, RepeatsAreThinnedWhileIncompleteAndRecent) {
  struct Case {
    const char* name;
    std::vector<Report> reports;
    std::vector<std::uint64_t> emitted_done;  // the done values that went out, in order
  };
  // The interval ends at exactly 120 ms, and 0 of 0 does not count as complete. In the last case
  // the reports fall at 0, 60 and 120 ms: the second is dropped, and the third goes out because it
  // is measured from the first, the last one emitted.
  const std::vector<Case> cases = {
      {"repeat after 50 ms is dropped", {{0, "game", "Ресурси гри", 5, 100}, {50, "game", "Ресурси гри", 6, 100}}, {5}},
      {"repeat after 130 ms goes out",
       {{0, "game", "Ресурси гри", 5, 100}, {130, "game", "Ресурси гри", 6, 100}},
       {5, 6}},
      {"119 ms is still recent", {{0, "game", "Ресурси гри", 5, 100}, {119, "game", "Ресурси гри", 6, 100}}, {5}},
      {"120 ms is not", {{0, "game", "Ресурси гри", 5, 100}, {120, "game", "Ресурси гри", 6, 100}}, {5, 6}},
      {"a complete count always goes out",
       {{0, "game", "Ресурси гри", 99, 100}, {1, "game", "Ресурси гри", 100, 100}},
       {99, 100}},
      {"identical steps with total 0",
       {{0, "java", "Перевірка Java 21", 0, 0}, {10, "java", "Перевірка Java 21", 0, 0}},
       {0}},
      {"same message, other stage", {{0, "game", "Ресурси гри", 1, 0}, {10, "files", "Ресурси гри", 2, 0}}, {1, 2}},
      {"new message, same stage",
       {{0, "game", "Файли Minecraft і бібліотеки", 1, 9}, {10, "game", "Ресурси гри", 2, 9}},
       {1, 2}},
      {"a dropped report does not restart the interval",
       {{0, "game", "Ресурси гри", 1, 9}, {60, "game", "Ресурси гри", 2, 9}, {60, "game", "Ресурси гри", 3, 9}},
       {1, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ManualClock clock;
    RecordingSink sink;
    ProgressEmitter emitter(sink, clock);
    const StageProgress progress = emitter.stage_progress();
    for (const auto& r : c.reports) {
      clock.advance(std::chrono::milliseconds(r.after_ms));
      progress(r.stage, r.message, r.done, r.total, 0, 0);
    }
    std::vector<std::uint64_t> emitted;
    for (const auto& [event, payload] : sink.events()) {
      EXPECT_EQ(event, "launch-progress");
      emitted.push_back(payload["done"].get<std::uint64_t>());
    }
    EXPECT_EQ(emitted, c.emitted_done);
  }
}

TEST(ProgressEmitterTest, PayloadIsWrittenWithSortedKeys) {
  ManualClock clock;
  RecordingSink sink;
  ProgressEmitter emitter(sink, clock);
  emitter.emit_launch_progress("game", "Ресурси гри", 5, 100, 1024, 4096);
  ASSERT_EQ(sink.events().size(), 1u);
  EXPECT_EQ(json_text(sink.events()[0].second),
            R"({"bytes":1024,"bytesTotal":4096,"done":5,"message":"Ресурси гри","stage":"game","total":100})");
}

TEST(ProgressEmitterTest, ConcurrentReportsAreEmittedOneAtATime) {
  RecordingSink sink;
  ProgressEmitter emitter(sink);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      // Each message differs by worker and step, so the repeat throttle has nothing to drop and
      // all 8 * 200 = 1600 reports must arrive.
      for (std::uint64_t i = 1; i <= 200; ++i)
        emitter.emit_launch_progress("files", "worker " + std::to_string(t) + " " + std::to_string(i), i, 200, 0, 0);
    });
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(sink.overlapped());
  EXPECT_EQ(sink.events().size(), 1600u);
}

}  // namespace
}  // namespace quorvane
