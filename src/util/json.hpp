// JSON text in and out: parsing without exceptions, writing with invalid UTF-8 replaced.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quorvane {

using Json = nlohmann::json;

// Compact (indent -1) or pretty-printed text; invalid UTF-8 in strings is replaced, never thrown.
inline std::string json_text(const Json& value, int indent = -1) {
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

inline std::optional<Json> parse_json(std::string_view text) {
  Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace quorvane
