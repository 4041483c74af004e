// Pushing named events with a JSON payload to the page.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace quorvane {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Safe to call from any thread; a failure to deliver is ignored.
  virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;
};

}  // namespace quorvane
