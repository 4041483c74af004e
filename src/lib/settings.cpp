#include "lib/settings.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <system_error>

#include "config/service_addresses.hpp"
#include "platform/os_error.hpp"
#include "util/file_io.hpp"
#include "util/json.hpp"
#include "util/paths.hpp"

namespace quorvane {
namespace {

using nlohmann::json;

bool is_taken_in(const std::string& key) { return !key.starts_with('_') && key != "password"; }

json default_settings() {
  return {{"ram_mb", 6144},           {"java_path", ""},  {"api_url", ""}, {"optional_mods", json::object()},
          {"close_on_launch", false}, {"last_server", ""}};
}

std::optional<json> read_settings_object() {
  auto bytes = read_file_bytes(settings_file());
  if (!bytes) return std::nullopt;
  auto parsed = parse_json(*bytes);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return parsed;
}

void merge_taken_in(json& into, const json& from) {
  for (const auto& [key, value] : from.items())
    if (is_taken_in(key)) into[key] = value;
}

// "ram_gb" n (a non-negative whole number whose MiB fit) becomes "ram_mb" n * 1024.
void migrate_ram_gb(json& settings) {
  auto it = settings.find("ram_gb");
  if (it == settings.end() || !it->is_number_integer()) return;
  if (!it->is_number_unsigned() && it->get<std::int64_t>() < 0) return;
  const auto gb = it->get<std::uint64_t>();
  if (gb > std::numeric_limits<std::uint64_t>::max() / 1024) return;
  settings["ram_mb"] = gb * 1024;
  settings.erase("ram_gb");
}

}  // namespace

fs::path settings_file() { return data_dir() / "settings.json"; }

nlohmann::json read_settings() {
  json settings = default_settings();
  auto stored = read_settings_object();
  if (!stored) return settings;
  const bool holds_old_secrets = stored->contains("_token") || stored->contains("_user");
  merge_taken_in(settings, *stored);
  migrate_ram_gb(settings);
  if (settings["java_path"] == "default") settings["java_path"] = "";
  if (holds_old_secrets) (void)write_settings(settings);  // answered cleaned either way; the next read tries again
  return settings;
}

Result<nlohmann::json> save_settings(ApiClient& api, const nlohmann::json& value) {
  json current = read_settings();
  if (value.is_object()) merge_taken_in(current, value);
  if (auto written = write_settings(current); !written) return fail(written.error());
  api.switch_base(effective_api_base(current));
  return current;
}

Result<> write_settings(const nlohmann::json& settings) {
  const fs::path dir = data_dir();
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(os_error_text(ec));
  return replace_file(settings_file(), json_text(settings, 2));
}

std::string effective_api_base(const nlohmann::json& settings) {
  auto it = settings.find("api_url");
  if (it != settings.end() && it->is_string()) {
    const auto& url = it->get_ref<const std::string&>();
    if (url.starts_with("http://") || url.starts_with("https://")) return normalize_base_url(url);
  }
  return api_base();
}

}  // namespace quorvane
