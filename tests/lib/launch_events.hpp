// An event sink for tests that keeps every event and lets a test wait for one, bounded.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "util/events.hpp"

namespace quorvane::test {

class RecordingSink final : public EventSink {
 public:
  struct Event {
    std::string name;
    nlohmann::json payload;
  };

  // Called on the emitting thread for each event, before it is kept.
  std::function<void(const Event&)> on_event = [](const Event&) {};

  void emit(std::string_view event, const nlohmann::json& payload) override {
    Event kept{std::string(event), payload};
    on_event(kept);
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(kept));
    changed_.notify_all();
  }

  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

  // Waits up to the limit until count events of that name have come; whether they did.
  bool wait_for_count(const std::string& name, std::size_t count,
                      std::chrono::seconds limit = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
      std::size_t seen = 0;
      for (const auto& e : events_) seen += e.name == name ? 1 : 0;
      return seen >= count;
    });
  }

  // The first event of that name, waiting up to the limit for it.
  std::optional<nlohmann::json> wait_for(const std::string& name,
                                         std::chrono::seconds limit = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    std::optional<nlohmann::json> found;
    changed_.wait_for(lock, limit, [&] {
      for (const auto& e : events_)
        if (e.name == name) found = e.payload;
      return found.has_value();
    });
    return found;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
};

}  // namespace quorvane::test
