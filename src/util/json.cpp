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

// Whether arrays and objects open more than kJsonDepthLimit deep anywhere in the text; brackets
// inside strings are text. One pass, so the parse that follows can be the library's plain one:
// its callback parse takes time quadratic in the width of a container.
bool nests_too_deep(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (in_string) {
      if (c == '\\') {
        ++at;  // the escaped character, a quote among them, is text
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        if (++depth > kJsonDepthLimit) return true;
        break;
      case ']':
      case '}': --depth; break;
      default: break;
    }
  }
  return false;
}

}  // namespace

Result<Json> read_json(std::string_view text) {
  if (nests_too_deep(text)) return fail(fill("JSON nested deeper than {} levels", {std::to_string(kJsonDepthLimit)}));
  try {
    return Json::parse(text);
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
