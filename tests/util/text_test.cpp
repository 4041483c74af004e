// UTF-8 reading, trimming, lossy repair and Unicode lower case.
#include <gtest/gtest.h>

#include "util/hex.hpp"
#include "util/text.hpp"
#include "util/utf8.hpp"

namespace quorvane {
namespace {

TEST(Utf8, ValidityAndLength) {
  struct Case {
    std::string_view bytes;
    bool valid;
    std::size_t length;
  };
  // Length counts code points in valid text and one for each byte that belongs to no valid
  // sequence: "ab\xD0" gives 3, and the four bytes beyond U+10FFFF give 4.
  const Case cases[] = {
      {"", true, 0},
      {"Сервер 1", true, 8},
      {"\xF0\x9F\x98\x80", true, 1},   // emoji beyond U+FFFF
      {"\xC0\xAF", false, 2},          // overlong "/"
      {"\xED\xA0\x80", false, 3},      // surrogate half
      {"\xF4\x90\x80\x80", false, 4},  // beyond U+10FFFF
      {"ab\xD0", false, 3},            // cut short at the end
      {"\x80x", false, 2},             // stray continuation byte
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
    EXPECT_EQ(utf8_length(c.bytes), c.length) << testing::PrintToString(c.bytes);
  }
}

TEST(Utf8, LossyReplacesEachBrokenSequenceOnce) {
  EXPECT_EQ(utf8_lossy("ok"), "ok");
  EXPECT_EQ(utf8_lossy("a\xE2\x82z"), "a\xEF\xBF\xBDz");  // broken prefix of a 3-byte sequence
  EXPECT_EQ(utf8_lossy("\xFF\xFE"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  // A0 may not follow ED, so no prefix longer than one byte is valid and each of the three bytes
  // gets its own mark. E2 82 above is a valid beginning and gets one mark for both.
  EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Text, TrimTakesUnicodeSpacesFromBothEnds) {
  EXPECT_EQ(trim(" \t\u00A0Гравець\u3000\n"), "Гравець");
  EXPECT_EQ(trim("\u2003 \u2003"), "");
  EXPECT_EQ(trim("a b"), "a b");
  // U+00A0 is C2 A0 in UTF-8; a lone A0 byte is broken text and must stay.
  EXPECT_EQ(trim("\xA0x\xA0"), "\xA0x\xA0") << "a stray byte is not a space";
}

TEST(Text, UnicodeLowerCase) {
  EXPECT_EQ(to_lower_unicode("NeoForge"), "neoforge");
  EXPECT_EQ(to_lower_unicode("МАКСИМУМ Гравців"), "максимум гравців");
  EXPECT_EQ(to_lower_unicode("ЯДРО.jar"), "ядро.jar");
  // The text grows from two bytes to three, so the result cannot be assumed to fit the size of the
  // input.
  EXPECT_EQ(to_lower_unicode("\u0130"), "i\u0307") << "capital I with dot above becomes two code points";
  EXPECT_EQ(to_lower_unicode("A\xFFZ"), "a\xFFz") << "invalid bytes stay as they are";
}

TEST(Text, HexDigits) {
  EXPECT_EQ(hex_digit_value('0'), 0);
  EXPECT_EQ(hex_digit_value('a'), 10);
  EXPECT_EQ(hex_digit_value('F'), 15);
  // "/" and "g" sit right next to the accepted ranges. The -1 keeps a refusal apart from the digit
  // 0.
  for (char c : {'g', 'G', ' ', '\0', '/'}) EXPECT_EQ(hex_digit_value(c), -1) << int(c);
  EXPECT_TRUE(is_hex_text("00aAfF99", 8));
  EXPECT_FALSE(is_hex_text("00aAfF9", 8)) << "one digit short";
  EXPECT_FALSE(is_hex_text("00aAfF99 ", 8)) << "padding counts";
  EXPECT_FALSE(is_hex_text("00aAfF9g", 8));
}

}  // namespace
}  // namespace quorvane
