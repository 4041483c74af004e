#include "lib/launch_request.hpp"

#include <functional>
#include <span>
#include <string_view>

#include "lib/dispatcher_args.hpp"
#include "util/text.hpp"

namespace quorvane {
namespace {

// One field of a record: its key and how its value is read into the record.
template <class Record>
struct Field {
  std::string_view key;
  bool required;
  std::function<Result<>(Record&, const Json&)> read;
};

template <class T>
Result<> assign(T& target, Result<T> value) {
  if (!value) return fail(value.error());
  target = std::move(*value);
  return {};
}

Result<std::vector<std::string>> read_text_list(const Json& value) {
  if (!value.is_array()) return fail(invalid_type_text(value, "a sequence"));
  std::vector<std::string> out;
  for (const Json& element : value) {
    auto text = read_text_value(element);
    if (!text) return fail(text.error());
    out.push_back(std::move(*text));
  }
  return out;
}

Result<std::vector<ServerRef>> read_server_list(const Json& value) {
  if (!value.is_array()) return fail(invalid_type_text(value, "a sequence"));
  std::vector<ServerRef> out;
  for (const Json& element : value) {
    auto server = read_server_ref(element);
    if (!server) return fail(server.error());
    out.push_back(std::move(*server));
  }
  return out;
}

Result<std::optional<std::string>> read_optional_text(const Json& value) {
  if (value.is_null()) return std::optional<std::string>();
  auto text = read_text_value(value);
  if (!text) return fail(text.error());
  return std::optional<std::string>(std::move(*text));
}

const std::vector<Field<LaunchRequest>>& launch_request_fields() {
  using R = LaunchRequest;
  static const std::vector<Field<R>> fields = {
      {"slug", true, [](R& r, const Json& v) { return assign(r.slug, read_text_value(v)); }},
      {"buildId", false, [](R& r, const Json& v) { return assign(r.build_id, read_optional_text(v)); }},
      {"serverName", true, [](R& r, const Json& v) { return assign(r.server_name, read_text_value(v)); }},
      {"host", true, [](R& r, const Json& v) { return assign(r.host, read_text_value(v)); }},
      {"port", true, [](R& r, const Json& v) { return assign(r.port, read_u16_value(v)); }},
      {"ramMb", true, [](R& r, const Json& v) { return assign(r.ram_mb, read_u32_value(v)); }},
      {"javaPath", true, [](R& r, const Json& v) { return assign(r.java_path, read_text_value(v)); }},
      {"optionalMods", true, [](R& r, const Json& v) { return assign(r.optional_mods, read_text_list(v)); }},
      {"servers", true, [](R& r, const Json& v) { return assign(r.servers, read_server_list(v)); }},
  };
  return fields;
}

const std::vector<Field<ServerRef>>& server_ref_fields() {
  using R = ServerRef;
  static const std::vector<Field<R>> fields = {
      {"name", true, [](R& r, const Json& v) { return assign(r.name, read_text_value(v)); }},
      {"host", true, [](R& r, const Json& v) { return assign(r.host, read_text_value(v)); }},
      {"port", true, [](R& r, const Json& v) { return assign(r.port, read_u16_value(v)); }},
  };
  return fields;
}

// Object form: values are read in the object's (sorted) key order, unknown keys skipped; missing
// required fields are reported afterwards in field order.
template <class Record>
Result<Record> read_object(const Json& object, std::span<const Field<Record>> fields) {
  Record record;
  std::vector<bool> seen(fields.size(), false);
  for (const auto& [key, value] : object.items()) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].key != key) continue;
      if (auto read = fields[i].read(record, value); !read) return fail(read.error());
      seen[i] = true;
    }
  }
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i].required && !seen[i]) return fail(fill("missing field `{}`", {fields[i].key}));
  return record;
}

// Array form: exactly one element per field, in field order.
template <class Record>
Result<Record> read_array(const Json& array, std::span<const Field<Record>> fields, std::string_view name) {
  Record record;
  const std::string given = std::to_string(array.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i >= array.size())
      return fail(fill("invalid length {}, expected {}",
                       {given, fill("{} with {} elements", {name, std::to_string(fields.size())})}));
    if (auto read = fields[i].read(record, array[i]); !read) return fail(read.error());
  }
  if (array.size() > fields.size())
    return fail(fill("invalid length {}, expected {}", {given, "fewer elements in array"}));
  return record;
}

template <class Record>
Result<Record> read_record(const Json& value, std::span<const Field<Record>> fields, std::string_view name) {
  if (value.is_object()) return read_object(value, fields);
  if (value.is_array()) return read_array(value, fields, name);
  return fail(invalid_type_text(value, name));
}

}  // namespace

Result<LaunchRequest> read_launch_request(const Json& value) {
  return read_record<LaunchRequest>(value, launch_request_fields(), "struct LaunchRequest");
}

Result<ServerRef> read_server_ref(const Json& value) {
  return read_record<ServerRef>(value, server_ref_fields(), "struct ServerRef");
}

}  // namespace quorvane
