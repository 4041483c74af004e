#include "lib/commands_account.hpp"

#include "api/api_client.hpp"
#include "api/session.hpp"
#include "util/paths.hpp"

namespace quorvane {

Result<Json> auth_login_blocking(ApiClient& api, const std::string& login, const std::string& password) {
  return api_login(api, login, password);
}

Result<Json> auth_restore_blocking(ApiClient& api) {
  if (!has_stored_session(api)) return Json(nullptr);
  auto user = refresh_session(api);
  if (!user && user.error() == kSessionExpired) return Json(nullptr);
  return user;
}

void auth_logout_blocking(ApiClient& api) { api_logout(api); }

Result<Json> auth_me_blocking(ApiClient& api) {
  return authed_request(api, ApiMethod::Get, "/auth/me", std::nullopt, "me");
}

Result<Json> api_servers_blocking(ApiClient& api) {
  return api_get_json(api, "/launcher/servers?locale=uk", "servers");
}

std::string news_path(const std::optional<std::string>& category) {
  if (!category || category->empty()) return "/cms/news?locale=uk";
  return "/cms/news?locale=uk&category=" + sanitize_name(*category);
}

Result<Json> api_news_blocking(ApiClient& api, const std::optional<std::string>& category) {
  return api_get_json(api, news_path(category), "news");
}

std::string manifest_path(std::string_view build_id) {
  return "/launcher/manifest/" + sanitize_name(build_id) + "?locale=uk";
}

Result<Json> api_manifest_blocking(ApiClient& api, std::string_view build_id) {
  return api_get_json(api, manifest_path(build_id), "manifest");
}

}  // namespace quorvane
