/*
 * Trims, measures and fills UTF-8 text, leaving the decoding to decode_utf8_at(). Code that looks
 * only for ASCII characters can go byte by byte, because every byte of a multi-byte sequence is
 * 0x80 or above. Results are new strings, so the caller's text is not changed.
 */
#include "util/text.hpp"

#include "util/utf8.hpp"

namespace quorvane {
namespace {

bool is_unicode_space(char32_t cp) {
  switch (cp) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    // The range ends at U+200A, so the zero-width space U+200B is not trimmed.
    default: return cp >= 0x2000 && cp <= 0x200A;
  }
}

}  // namespace

std::string trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Utf8Char c = decode_utf8_at(text, begin);
    if (!c.valid || !is_unicode_space(c.code_point)) break;
    begin += c.length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Walks back over continuation bytes to the lead byte. For "a" and U+3000 (61 E3 80 80), start
    // goes from 3 to 1, the decoded length 3 equals 4 - 1, and end becomes 1.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const Utf8Char c = decode_utf8_at(text, start);
    // The length test stops at stray bytes: in "a", space, 0x80 the walk reaches the space, whose
    // length 1 is not 2, so nothing is cut.
    if (!c.valid || c.length != end - start || !is_unicode_space(c.code_point)) break;
    end = start;
  }
  return std::string(text.substr(begin, end - begin));
}

std::string to_lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string without_trailing_slashes(std::string_view text) {
  while (text.ends_with('/')) text.remove_suffix(1);
  return std::string(text);
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }
bool ends_with(std::string_view text, std::string_view suffix) { return text.ends_with(suffix); }

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t pos = 0; pos < bytes.size();) {
    const Utf8Char c = decode_utf8_at(bytes, pos);
    if (!c.valid) return false;
    pos += c.length;
  }
  return true;
}

std::size_t utf8_length(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) {
    const Utf8Char c = decode_utf8_at(text, pos);
    // Steps one byte past invalid input whatever length the decoder reports, so a cut-off E2 82
    // counts as two.
    pos += c.valid ? c.length : 1;
  }
  return count;
}

// Inserted arguments are not scanned again, so a "{}" inside one stays. Placeholders beyond the
// arguments stay as written, "{}-{}" with "a" giving "a-{}", and surplus arguments are ignored.
std::string fill(std::string_view tmpl, std::initializer_list<std::string_view> args) {
  std::string out;
  auto next = args.begin();
  for (std::size_t i = 0; i < tmpl.size(); ++i) {
    if (tmpl[i] == '{' && i + 1 < tmpl.size() && tmpl[i + 1] == '}' && next != args.end()) {
      out += *next++;
      ++i;
    } else {
      out += tmpl[i];
    }
  }
  return out;
}

}  // namespace quorvane
