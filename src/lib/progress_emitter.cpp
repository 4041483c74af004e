#include "lib/progress_emitter.hpp"

#include <chrono>

namespace quorvane {
namespace {
constexpr std::chrono::milliseconds kRepeatInterval{120};
}  // namespace

nlohmann::json launch_progress_json(const LaunchProgress& p) {
  return {{"stage", p.stage}, {"message", p.message}, {"done", p.done},
          {"total", p.total}, {"bytes", p.bytes},     {"bytesTotal", p.bytes_total}};
}

ProgressEmitter::ProgressEmitter(EventSink& sink, Clock& clock) : sink_(sink), clock_(clock), last_at_(clock.now()) {}

void ProgressEmitter::emit_launch_progress(std::string_view stage, std::string_view message, std::uint64_t done,
                                           std::uint64_t total, std::uint64_t bytes, std::uint64_t bytes_total) {
  std::lock_guard lock(mutex_);
  std::string key = std::string(stage) + "|" + std::string(message);
  const auto now = clock_.now();
  const bool incomplete = total == 0 || done < total;
  const bool recent = std::chrono::duration_cast<std::chrono::milliseconds>(now - last_at_) < kRepeatInterval;
  if (key == last_key_ && incomplete && recent) return;
  last_at_ = now;
  last_key_ = std::move(key);
  sink_.emit("launch-progress",
             launch_progress_json({std::string(stage), std::string(message), done, total, bytes, bytes_total}));
}

StageProgress ProgressEmitter::stage_progress() {
  return [this](std::string_view stage, std::string_view message, std::uint64_t done, std::uint64_t total,
                std::uint64_t bytes,
                std::uint64_t bytes_total) { emit_launch_progress(stage, message, done, total, bytes, bytes_total); };
}

}  // namespace quorvane
