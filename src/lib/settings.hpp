// The settings file "settings.json": defaults, old-key migration, partial merge and the API
// address switch.
#pragma once

#include <filesystem>

#include <nlohmann/json.hpp>

#include "api/api_state.hpp"
#include "platform/result.hpp"

namespace quorvane {

// data_dir() / "settings.json"
std::filesystem::path settings_file();
nlohmann::json read_settings();
// Merges the page's partial object into the stored settings and writes them; switches the API
// base (dropping the in-memory session) when the derived address changes.
Result<nlohmann::json> save_settings(ApiClient& api, const nlohmann::json& value);
Result<> write_settings(const nlohmann::json& settings);
// normalize_base_url(api_url) when it is a text beginning with "http://" or "https://",
// else api_base().
std::string effective_api_base(const nlohmann::json& settings);

}  // namespace quorvane
