// The output of "java -version" (any bytes): the major version is the number right after the
// first 'version "', the second number of a "1.N" release, or nothing; read here a second way.
#include <charconv>
#include <optional>

#include "fuzz_support.hpp"
#include "install/java_runtime.hpp"

namespace {

// The unsigned 32-bit number of the digits that open text, none when there are none or too many.
std::optional<std::uint32_t> number_at(std::string_view text) {
  const std::size_t digits = std::min(text.find_first_not_of("0123456789"), text.size());
  std::uint32_t value = 0;
  if (digits == 0 || std::from_chars(text.data(), text.data() + digits, value).ec != std::errc()) return std::nullopt;
  return value;
}

std::optional<std::uint32_t> expected_major(std::string_view output) {
  constexpr std::string_view kMarker = "version \"";
  const std::size_t at = output.find(kMarker);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view rest = output.substr(at + kMarker.size());
  const auto first = number_at(rest);
  if (rest.starts_with("1.") && first == 1u)
    if (const auto legacy = number_at(rest.substr(2))) return legacy;
  return first;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view output = quorvane::fuzz::as_text(data, size);
  quorvane::fuzz::require(quorvane::java_major_from_output(output) == expected_major(output),
                          "the major version reads as the first number after 'version \"' (1.N as N)");
  return 0;
}
