// The page's command arguments (any JSON value): a launch request read from either form reads
// back the same from the object and from the array it is written as, every refusal is a text
// naming the key and command, and a text argument's refusal never repeats the value it got
// (a password sent as a number stays out of the text).
#include <algorithm>

#include "fuzz_support.hpp"
#include "lib/dispatcher_args.hpp"
#include "lib/launch_request.hpp"
#include "util/json.hpp"

namespace {

using namespace quorvane;

Json server_object(const ServerRef& server) {
  return {{"name", server.name}, {"host", server.host}, {"port", server.port}};
}

Json server_array(const ServerRef& server) { return Json::array({server.name, server.host, server.port}); }

// The request written out again: as an object (servers as objects) or as an array (servers as arrays).
Json written(const LaunchRequest& request, bool as_object) {
  Json servers = Json::array();
  for (const auto& server : request.servers)
    servers.push_back(as_object ? server_object(server) : server_array(server));
  const Json build_id = request.build_id ? Json(*request.build_id) : Json(nullptr);
  if (!as_object)
    return Json::array({request.slug, build_id, request.server_name, request.host, request.port, request.ram_mb,
                        request.java_path, request.optional_mods, servers});
  return {{"slug", request.slug},
          {"buildId", build_id},
          {"serverName", request.server_name},
          {"host", request.host},
          {"port", request.port},
          {"ramMb", request.ram_mb},
          {"javaPath", request.java_path},
          {"optionalMods", request.optional_mods},
          {"servers", servers}};
}

void check_launch_request(const Json& value) {
  const CommandArgs args{Json{{"req", value}}};
  const auto read = ArgReader("launch_game", args).with<LaunchRequest>("req", read_launch_request);
  if (!read) {
    fuzz::require(read.error().starts_with("invalid args `req` for command `launch_game`: "),
                  "a refused request names the key and the command", read.error());
    return;
  }
  for (const bool as_object : {true, false}) {
    const auto again = read_launch_request(written(*read, as_object));
    fuzz::require(again && *again == *read, "a launch request reads back the same in both forms");
  }
}

void check_text_arguments(const Json& value) {
  const CommandArgs args{value};
  const ArgReader reader("auth_login", args);
  for (const char* key : {"login", "password", "crashReport", "note", "category", "buildId"}) {
    const auto text = reader.text(key);
    if (!text)
      fuzz::require(std::none_of(text.error().begin(), text.error().end(), [](char c) { return c >= '0' && c <= '9'; }),
                    "a refused text argument never repeats its value", text.error());
    const auto optional = reader.optional_text(key);
    if (!optional) fuzz::require(!optional.error().empty(), "a refused argument comes with a text");
  }
  (void)reader.int32("code");
  (void)reader.any("settings");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto value = parse_json(fuzz::as_text(data, size));
  if (!value) return 0;
  check_launch_request(*value);
  check_text_arguments(*value);
  const CommandArgs bytes_payload{std::nullopt};
  fuzz::require(!ArgReader("save_settings", bytes_payload).any("settings").has_value(),
                "a bytes payload has no named arguments");
  return 0;
}
