/*
 * Decodes UTF-8 one sequence at a time and builds on that a repair of invalid bytes and Unicode
 * lower-casing. decode_utf8_at() holds the validity rules, and both loops advance by the length it
 * reports. That length is at least 1 even for invalid input, so they always reach the end.
 */
#include "util/utf8.hpp"

#include <locale.h>
#include <wctype.h>

namespace quorvane {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The valid range of the second byte after a lead byte (the rest are 0x80..0xBF).
std::pair<unsigned char, unsigned char> second_byte_range(unsigned char lead) {
  // E0 and F0 have a raised lower bound against overlong forms, ED a reduced upper bound against
  // surrogates, and F4 one against code points above U+10FFFF.
  switch (lead) {
    case 0xE0: return {0xA0, 0xBF};
    case 0xED: return {0x80, 0x9F};
    case 0xF0: return {0x90, 0xBF};
    case 0xF4: return {0x80, 0x8F};
    default: return {0x80, 0xBF};
  }
}

std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  // 0 marks a byte that cannot start a sequence: a continuation byte, C0 or C1 (overlong only), or
  // F5 and above.
  return 0;
}

}  // namespace

// pos must be less than s.size(). On failure the length covers the bytes accepted so far: E2 82 41
// gives length 2, invalid, and the next call starts at 41.
Utf8Char decode_utf8_at(std::string_view s, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(s[pos]);
  const std::size_t length = sequence_length(lead);
  if (length == 0) return {1, false, 0};
  if (length == 1) return {1, true, lead};
  // The mask keeps the lead's payload bits and each later byte adds six: E2 82 AC goes 0x2, 0x82,
  // 0x20AC.
  char32_t cp = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
  for (std::size_t i = 1; i < length; ++i) {
    if (pos + i >= s.size()) return {i, false, 0};
    const auto byte = static_cast<unsigned char>(s[pos + i]);
    const auto [low, high] = i == 1 ? second_byte_range(lead) : std::pair<unsigned char, unsigned char>{0x80, 0xBF};
    if (byte < low || byte > high) return {i, false, 0};
    cp = (cp << 6) | (byte & 0x3F);
  }
  return {length, true, cp};
}

namespace {

// Expects a valid code point and does no checking; 0x20AC takes the third branch and gives E2 82
// AC.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The C library's Unicode case tables, independent of the process locale.
locale_t unicode_ctype() {
  // Created once on first use and kept for the life of the process. newlocale returns null on
  // failure, and that null is kept as well.
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return locale;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    const Utf8Char d = decode_utf8_at(bytes, pos);
    if (d.valid)
      out.append(bytes.substr(pos, d.length));
    else
      out.append(kReplacement);
    pos += d.length;
  }
  return out;
}

std::string to_lower_unicode(std::string_view text) {
  const locale_t locale = unicode_ctype();
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const Utf8Char d = decode_utf8_at(text, pos);
    if (!d.valid) {
      // Invalid bytes are copied unchanged, where utf8_lossy() would replace them.
      out.append(text.substr(pos, d.length));
    } else if (d.code_point == 0x130) {
      out.append("i\xCC\x87");  // capital I with dot above lower-cases to two code points
    } else if (locale != static_cast<locale_t>(nullptr)) {
      append_utf8(out, static_cast<char32_t>(towlower_l(static_cast<wint_t>(d.code_point), locale)));
    } else {
      // Without the locale only A to Z are lowered; other code points are written back as they
      // were.
      append_utf8(out, d.code_point >= 'A' && d.code_point <= 'Z' ? d.code_point + 32 : d.code_point);
    }
    pos += d.length;
  }
  return out;
}

}  // namespace quorvane
