// Manifest paths and names from any text: what safe_join and safe_join_name accept lies inside
// the base as the kernel reads the path, and sanitize_name always gives one plain name there.
#include <algorithm>

#include "fuzz_support.hpp"
#include "util/paths.hpp"

namespace {

using namespace quorvane;

bool is_plain_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
}

void check_sanitized(const fs::path& base, std::string_view text) {
  const std::string name = sanitize_name(text);
  fuzz::require(!name.empty(), "sanitize_name never gives an empty name");
  fuzz::require(std::all_of(name.begin(), name.end(), is_plain_name_char), "sanitize_name keeps only A-Z a-z 0-9 _ . -",
                name);
  fuzz::require(name.front() != '.' && name.back() != '.', "sanitize_name drops dots at both ends", name);
  fuzz::require(fuzz::is_child_of(base, base / name), "a sanitised name is one entry of its folder", name);
  fuzz::require(safe_join_name(base, name).has_value(), "safe_join_name accepts every sanitised name", name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  const fs::path base = fuzz::run_dir() / "base";
  if (auto joined = safe_join(base, text))
    fuzz::require(fuzz::lies_below(base, *joined), "safe_join gives a path below the base", joined->string());
  if (auto named = safe_join_name(base, text))
    fuzz::require(fuzz::is_child_of(base, *named), "safe_join_name gives one entry of the base", named->string());
  check_sanitized(base, text);
  return 0;
}
