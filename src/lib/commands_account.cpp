#include "lib/commands_account.hpp"

#include <optional>
#include <string>

#include "api/api_client.hpp"
#include "api/session.hpp"
#include "util/paths.hpp"

namespace quorvane::commands {
namespace {

std::string news_path(const std::optional<std::string>& category) {
  if (!category || category->empty()) return "/cms/news?locale=uk";
  return "/cms/news?locale=uk&category=" + sanitize_name(*category);
}

}  // namespace

Result<Json> auth_login(CommandContext& context, const ArgReader& args) {
  auto login = args.text("login");
  if (!login) return fail(login.error());
  auto password = args.text("password");
  if (!password) return fail(password.error());
  return api_login(context.state.api(), *login, *password);
}

Result<Json> auth_restore(CommandContext& context, const ArgReader&) {
  ApiClient& api = context.state.api();
  if (!has_stored_session(api)) return Json(nullptr);
  auto user = refresh_session(api);
  if (!user && user.error() == kSessionExpired) return Json(nullptr);
  return user;
}

Result<Json> auth_logout(CommandContext& context, const ArgReader&) {
  api_logout(context.state.api());
  return Json(nullptr);
}

Result<Json> auth_me(CommandContext& context, const ArgReader&) {
  return authed_request(context.state.api(), ApiMethod::Get, "/auth/me", std::nullopt, "me");
}

Result<Json> api_servers(CommandContext& context, const ArgReader&) {
  return api_get_json(context.state.api(), "/launcher/servers?locale=uk", "servers");
}

Result<Json> api_news(CommandContext& context, const ArgReader& args) {
  auto category = args.optional_text("category");
  if (!category) return fail(category.error());
  return api_get_json(context.state.api(), news_path(*category), "news");
}

Result<Json> api_manifest(CommandContext& context, const ArgReader& args) {
  auto build_id = args.text("buildId");
  if (!build_id) return fail(build_id.error());
  return api_build_manifest(context.state.api(), *build_id);
}

}  // namespace quorvane::commands
