// Text helpers: trimming, ASCII case, prefix and suffix tests, UTF-8 checks and code point counts,
// template filling.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvane {

// Trims ASCII and Unicode white space at both ends (UTF-8).
std::string trim(std::string_view text);
std::string to_lower_ascii(std::string_view text);
// The text with every "/" at its end removed.
std::string without_trailing_slashes(std::string_view text);
bool starts_with(std::string_view text, std::string_view prefix);
bool ends_with(std::string_view text, std::string_view suffix);
bool is_valid_utf8(std::string_view bytes);
// Number of code points of valid UTF-8 text (invalid bytes count one each).
std::size_t utf8_length(std::string_view text);
// Fills each "{}" of the template in turn with the next argument.
std::string fill(std::string_view tmpl, std::initializer_list<std::string_view> args);

}  // namespace quorvane
