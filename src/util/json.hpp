// JSON text in and out: the one bounded reader of outside JSON, writing with invalid UTF-8 replaced.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/result.hpp"

namespace quorvane {

using Json = nlohmann::json;

// Compact (indent -1) or pretty-printed text; invalid UTF-8 in strings is replaced, never thrown.
inline std::string json_text(const Json& value, int indent = -1) {
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

// The member named key; null when value is no object or has no such member.
inline const Json* json_member(const Json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  const auto found = value.find(key);
  return found == value.end() ? nullptr : &*found;
}

// The member named key when it is an array, else an empty array.
inline const Json& json_array_member(const Json& value, std::string_view key) {
  static const Json kEmpty = Json::array();
  const Json* member = json_member(value, key);
  return member != nullptr && member->is_array() ? *member : kEmpty;
}

// The deepest nesting of arrays and objects that outside JSON may have. Real documents and chat
// components are a few levels deep. The library's copy, dump and comparison recurse once per
// level, so a deeper value must never be built: its text is refused before it is parsed.
inline constexpr int kJsonDepthLimit = 256;

// The value of outside JSON text, or the reader's description of why it is not one (nesting
// deeper than kJsonDepthLimit included).
Result<Json> read_json(std::string_view text);

// The value of outside JSON text, or nothing when read_json refuses it.
std::optional<Json> parse_json(std::string_view text);

}  // namespace quorvane
