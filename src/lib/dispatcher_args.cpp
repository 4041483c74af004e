/*
 * Looks up a command's arguments by key and converts them to C++ values, turning a failure into a
 * text for the page. The ArgReader methods go through lookup, which tells a payload error from an
 * absent key, and then through a single-value reader; wrap adds the key and the command name to
 * the reason.
 */
#include "lib/dispatcher_args.hpp"

#include <limits>

#include "util/text.hpp"

namespace quorvane {
namespace {

std::string found_kind(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer";
    case Json::value_t::number_float: return "floating point";
    case Json::value_t::string: return "string";
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "unknown";
  }
}

// A JSON integer within [low, high]; the wrong type or an out-of-range value as the reader's text.
Result<std::int64_t> read_integer(const Json& value, std::int64_t low, std::int64_t high, std::string_view expected) {
  // Unsigned must be tested first, as is_number_integer is also true for unsigned values and
  // reading one above the int64 range as signed would wrap. Every caller passes a low of zero or
  // less, so only high matters here: 70000 read as u16 exceeds 65535 and gives the invalid value
  // text.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(high)) return fail(invalid_value_text(value, expected));
    return static_cast<std::int64_t>(number);
  }
  if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    if (number < low || number > high) return fail(invalid_value_text(value, expected));
    return number;
  }
  // Floats land here, so 5.0 is a wrong type and is not converted to 5.
  return fail(invalid_type_text(value, expected));
}

}  // namespace

std::string invalid_type_text(const Json& found, std::string_view expected) {
  return fill("invalid type: {}, expected {}", {found_kind(found), expected});
}

std::string invalid_value_text(const Json& found, std::string_view expected) {
  return fill("invalid value: {} `{}`, expected {}", {found_kind(found), json_text(found), expected});
}

Result<std::string> read_text_value(const Json& value) {
  if (!value.is_string()) return fail(invalid_type_text(value, "a string"));
  return value.get<std::string>();
}

Result<std::uint16_t> read_u16_value(const Json& value) {
  auto number = read_integer(value, 0, std::numeric_limits<std::uint16_t>::max(), "an unsigned 16-bit integer");
  if (!number) return fail(number.error());
  return static_cast<std::uint16_t>(*number);
}

Result<std::uint32_t> read_u32_value(const Json& value) {
  auto number = read_integer(value, 0, std::numeric_limits<std::uint32_t>::max(), "an unsigned 32-bit integer");
  if (!number) return fail(number.error());
  return static_cast<std::uint32_t>(*number);
}

Result<std::int32_t> read_i32_value(const Json& value) {
  auto number = read_integer(value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(),
                             "a 32-bit integer");
  if (!number) return fail(number.error());
  return static_cast<std::int32_t>(*number);
}

std::string ArgReader::wrap(std::string_view key, std::string_view reason) const {
  return fill("invalid args `{}` for command `{}`: {}", {key, command_, reason});
}

Result<const Json*> ArgReader::lookup(std::string_view key) const {
  if (!args_.json)
    return fail(wrap(
        key, fill("command {} expected a value for key {} but the IPC call used a bytes payload", {command_, key})));
  const Json& object = *args_.json;
  // Arguments that are JSON but no object count as having no keys, so this gives a null pointer,
  // not an error.
  if (!object.is_object()) return nullptr;
  const auto found = object.find(std::string(key));
  // The pointer leads into args_, so it lives no longer than the CommandArgs the reader was built
  // on.
  return found == object.end() ? nullptr : &*found;
}

Result<const Json*> ArgReader::required(std::string_view key) const {
  auto value = lookup(key);
  // An explicit JSON null counts as present here and goes on to the reader; text() then rejects it
  // as a wrong type, while any() returns it.
  if (value && !*value) return fail(wrap(key, fill("command {} missing required key {}", {command_, key})));
  return value;
}

Result<std::string> ArgReader::text(std::string_view key) const { return with<std::string>(key, read_text_value); }

Result<std::optional<std::string>> ArgReader::optional_text(std::string_view key) const {
  auto value = lookup(key);
  if (!value) return fail(value.error());
  // Absent and null both mean no value, which is why this uses lookup and not required.
  if (!*value || (*value)->is_null()) return std::optional<std::string>();
  auto text = read_text_value(**value);
  if (!text) return fail(wrap(key, text.error()));
  return std::optional<std::string>(std::move(*text));
}

Result<std::int32_t> ArgReader::int32(std::string_view key) const { return with<std::int32_t>(key, read_i32_value); }

Result<Json> ArgReader::any(std::string_view key) const {
  return with<Json>(key, [](const Json& value) -> Result<Json> { return value; });
}

}  // namespace quorvane
