// The sign-in and content commands' bodies: thin calls of the API client with fixed paths.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "api/api_state.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace quorvane {

Result<Json> auth_login_blocking(ApiClient& api, const std::string& login, const std::string& password);
// The user object; null without a stored session or when it has expired.
Result<Json> auth_restore_blocking(ApiClient& api);
void auth_logout_blocking(ApiClient& api);
Result<Json> auth_me_blocking(ApiClient& api);
Result<Json> api_servers_blocking(ApiClient& api);
Result<Json> api_news_blocking(ApiClient& api, const std::optional<std::string>& category);
Result<Json> api_manifest_blocking(ApiClient& api, std::string_view build_id);

// "/cms/news?locale=uk", with "&category=" and the sanitised category when one is given.
std::string news_path(const std::optional<std::string>& category);
// "/launcher/manifest/{sanitised id}?locale=uk".
std::string manifest_path(std::string_view build_id);

}  // namespace quorvane
