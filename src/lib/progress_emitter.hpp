// The launch's progress reporter: "launch-progress" events with quick repeats thinned out.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/clock.hpp"
#include "util/events.hpp"
#include "util/progress.hpp"

namespace quorvane {

// The payload of "launch-progress".
struct LaunchProgress {
  std::string stage;
  std::string message;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::uint64_t bytes = 0;
  std::uint64_t bytes_total = 0;
};
// {"bytes","bytesTotal","done","message","stage","total"}
nlohmann::json launch_progress_json(const LaunchProgress& progress);

// Made fresh by each launch. A report repeating the last emitted stage and message is dropped
// while its count is incomplete and less than 120 ms have passed; every other report goes out.
// Safe to call from several threads: reports are serialised, the emission included.
class ProgressEmitter {
 public:
  explicit ProgressEmitter(EventSink& sink, Clock& clock = system_clock());
  ProgressEmitter(const ProgressEmitter&) = delete;
  ProgressEmitter& operator=(const ProgressEmitter&) = delete;

  void emit_launch_progress(std::string_view stage, std::string_view message, std::uint64_t done, std::uint64_t total,
                            std::uint64_t bytes, std::uint64_t bytes_total);
  // A StageProgress that reports here; valid while this emitter lives.
  StageProgress stage_progress();

 private:
  EventSink& sink_;
  Clock& clock_;
  std::mutex mutex_;
  Clock::time_point last_at_;
  std::string last_key_;
};

}  // namespace quorvane
