// Hexadecimal text: bytes as lower- or upper-case digits, digit values, fixed-length checks and
// filtering.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvane {

std::string lower_hex(const unsigned char* data, std::size_t size);
std::string upper_hex(const unsigned char* data, std::size_t size);
// The value of a hexadecimal digit of either case, or -1 for any other character.
int hex_digit_value(char c);
// True when text is exactly length hexadecimal digits of either case.
bool is_hex_text(std::string_view text, std::size_t length);
// The text's hexadecimal digits, in order, without anything else.
std::string hex_digits_only(std::string_view text);

}  // namespace quorvane
