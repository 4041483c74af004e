/*
 * Both encoders share one table-driven routine, and both text functions rest on hex_digit_value,
 * so what counts as a digit is decided in one place.
 */
#include "util/hex.hpp"

namespace quorvane {
namespace {

std::string hex_with(const char (&digits)[17], const unsigned char* data, std::size_t size) {
  std::string out(size * 2, '0');
  for (std::size_t i = 0; i < size; ++i) {
    // The high half goes first: byte 0x3A gives '3' at index 0 and 'a' at index 1.
    out[2 * i] = digits[data[i] >> 4];
    out[2 * i + 1] = digits[data[i] & 0x0F];
  }
  return out;
}

}  // namespace

std::string lower_hex(const unsigned char* data, std::size_t size) { return hex_with("0123456789abcdef", data, size); }

std::string upper_hex(const unsigned char* data, std::size_t size) { return hex_with("0123456789ABCDEF", data, size); }

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_hex_text(std::string_view text, std::size_t length) {
  // An empty text passes when length is 0.
  if (text.size() != length) return false;
  for (char c : text)
    if (hex_digit_value(c) < 0) return false;
  return true;
}

std::string hex_digits_only(std::string_view text) {
  std::string out;
  for (char c : text)
    if (hex_digit_value(c) >= 0) out += c;
  return out;
}

}  // namespace quorvane
