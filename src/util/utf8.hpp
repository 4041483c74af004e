// Reading outside bytes as UTF-8 text with U+FFFD for broken sequences, and Unicode lower case.
#pragma once

#include <string>
#include <string_view>

namespace quorvane {

// Each invalid sequence (the longest broken prefix of a sequence, or one stray byte) becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// Simple Unicode lower case of each code point (Cyrillic included); invalid bytes stay as they are.
std::string to_lower_unicode(std::string_view text);

}  // namespace quorvane
