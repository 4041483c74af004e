// settings.json from any bytes, and any value the page saves into it: reading never fails and
// never gives a key that begins with "_" or "password", answers the same when read again, and
// rewrites a file with old secrets without them; a save answers what the file then holds and
// what a read gives back, and the API base follows the saved "api_url".
#include <fuzzer/FuzzedDataProvider.h>

#include "api/api_state.hpp"
#include "config/service_addresses.hpp"
#include "fuzz_support.hpp"
#include "lib/settings.hpp"
#include "support/temp_dir.hpp"
#include "util/file_io.hpp"
#include "util/json.hpp"
#include "util/paths.hpp"

namespace {

using namespace quorvane;

constexpr const char* kDefaultKeys[] = {"api_url",     "close_on_launch", "java_path",
                                        "last_server", "optional_mods",   "ram_mb"};

bool is_secret_key(std::string_view key) { return key.starts_with('_') || key == "password"; }

void check_settings(const Json& settings, std::string_view what) {
  fuzz::require(settings.is_object(), "settings are a JSON object", what);
  for (const auto& [key, value] : settings.items())
    fuzz::require(!is_secret_key(key), "settings never hold a key that begins with _ or password", key);
  for (const char* key : kDefaultKeys) fuzz::require(settings.contains(key), "every default key is there", key);
}

std::optional<Json> stored_file() {
  const auto bytes = read_file_bytes(data_dir() / "settings.json");
  if (!bytes) return std::nullopt;
  return parse_json(*bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)fuzz::fresh_dir("home");
  FuzzedDataProvider input(data, size);
  const std::string file = input.ConsumeRandomLengthString(size);
  const std::string page = input.ConsumeRemainingBytesAsString();
  test::write_file(data_dir() / "settings.json", file);
  const auto original = parse_json(file);
  const bool old_secrets =
      original && original->is_object() && (original->contains("_token") || original->contains("_user"));

  const Json settings = read_settings();
  check_settings(settings, "read");
  fuzz::require(read_settings() == settings, "reading again gives the same settings");
  if (old_secrets) {
    const auto rewritten = stored_file();
    fuzz::require(rewritten && rewritten->is_object(), "a file with old secrets is rewritten whole");
    for (const auto& [key, value] : rewritten->items())
      fuzz::require(!is_secret_key(key), "the rewritten file holds no secret key", key);
  } else {
    fuzz::require(test::read_file(data_dir() / "settings.json") == file, "only old secrets make a read write");
  }

  ApiClient api(api_base());
  const Json value = parse_json(page).value_or(Json(page));
  const auto saved = save_settings(api, value);
  fuzz::require(saved.has_value(), "a save into a writable folder works");
  check_settings(*saved, "saved");
  fuzz::require(stored_file() == *saved, "a save answers what the file holds");
  if (value.is_object())
    for (const auto& [key, item] : value.items())
      if (!is_secret_key(key)) fuzz::require(saved->at(key) == item, "the page's values are taken in", key);
  fuzz::require(api.current_api_base() == effective_api_base(*saved), "the API base follows the saved api_url");
  return 0;
}
