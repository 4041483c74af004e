// Reading one command's JSON arguments by key, with the argument-error texts the page is shown.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"
#include "util/json.hpp"

namespace quorvane {

// The arguments of one call: a JSON value, or none when the call carried raw bytes.
struct CommandArgs {
  std::optional<Json> json = Json::object();
};

// "invalid type: {found}, expected {expected}". The found kind never carries a string's or a
// number's value, so a password sent with the wrong type never reaches the text.
std::string invalid_type_text(const Json& found, std::string_view expected);
// "invalid value: integer `N`, expected {expected}".
std::string invalid_value_text(const Json& found, std::string_view expected);

// JSON readers of single values, with the texts above.
Result<std::string> read_text_value(const Json& value);
Result<std::uint16_t> read_u16_value(const Json& value);
Result<std::uint32_t> read_u32_value(const Json& value);
Result<std::int32_t> read_i32_value(const Json& value);

// Decodes the arguments of one command; every error is the invalid-args text naming the key.
class ArgReader {
 public:
  ArgReader(std::string_view command, const CommandArgs& args) : command_(command), args_(args) {}

  Result<std::string> text(std::string_view key) const;
  Result<std::optional<std::string>> optional_text(std::string_view key) const;
  Result<std::int32_t> int32(std::string_view key) const;
  // Any JSON value, null included.
  Result<Json> any(std::string_view key) const;
  // The value under key through a reader whose error text is the reason.
  template <class T, class Reader>
  Result<T> with(std::string_view key, Reader read) const {
    auto value = required(key);
    if (!value) return fail(value.error());
    auto parsed = read(**value);
    if (!parsed) return fail(wrap(key, parsed.error()));
    return std::move(*parsed);
  }

 private:
  // The value under key, none when absent; an error for a bytes payload.
  Result<const Json*> lookup(std::string_view key) const;
  Result<const Json*> required(std::string_view key) const;
  std::string wrap(std::string_view key, std::string_view reason) const;

  std::string command_;
  const CommandArgs& args_;
};

}  // namespace quorvane
