#include "util/json.hpp"

#include "util/text.hpp"

namespace quorvane {
namespace {

// The library's description without its "[json.exception.…] " tag.
std::string description_of(const Json::exception& error) {
  std::string_view text = error.what();
  if (text.starts_with("[json.exception.")) {
    const auto end = text.find("] ");
    if (end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  return std::string(text);
}

}  // namespace

Result<Json> read_json(std::string_view text) {
  bool too_deep = false;
  // Once a container opens past the limit, every later value is dropped, so nothing deep is built.
  const Json::parser_callback_t within_limit = [&too_deep](int depth, Json::parse_event_t event, Json&) {
    const bool opens = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
    if (opens && depth >= kJsonDepthLimit) too_deep = true;
    return !too_deep;
  };
  try {
    Json value = Json::parse(text, within_limit);
    if (too_deep) return fail(fill("JSON nested deeper than {} levels", {std::to_string(kJsonDepthLimit)}));
    return value;
  } catch (const Json::exception& error) {
    return fail(description_of(error));
  }
}

std::optional<Json> parse_json(std::string_view text) {
  auto value = read_json(text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

}  // namespace quorvane
