// Reading outside bytes as UTF-8 text with U+FFFD for broken sequences, and Unicode lower case.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvane {

// One decoded character of UTF-8 text.
struct Utf8Char {
  std::size_t length = 0;  // bytes taken: the sequence, or the broken prefix when invalid
  bool valid = false;
  char32_t code_point = 0;
};

// The character at pos (pos < s.size()); overlong forms, surrogates and values beyond U+10FFFF
// are invalid.
Utf8Char decode_utf8_at(std::string_view s, std::size_t pos);

// Each invalid sequence (the longest broken prefix of a sequence, or one stray byte) becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// Simple Unicode lower case of each code point (Cyrillic included); invalid bytes stay as they are.
std::string to_lower_unicode(std::string_view text);

}  // namespace quorvane
