// The sign-in and content commands' bodies: thin calls of the API client with fixed paths.
#pragma once

#include "lib/command.hpp"

namespace quorvane::commands {

// Signs in with `login` and `password`; the user object.
Result<Json> auth_login(CommandContext& context, const ArgReader& args);
// The user object; null without a stored session or when it has expired.
Result<Json> auth_restore(CommandContext& context, const ArgReader& args);
Result<Json> auth_logout(CommandContext& context, const ArgReader& args);
Result<Json> auth_me(CommandContext& context, const ArgReader& args);
Result<Json> api_servers(CommandContext& context, const ArgReader& args);
// "/cms/news?locale=uk", with "&category=" and the sanitised `category` when one is given.
Result<Json> api_news(CommandContext& context, const ArgReader& args);
// "/launcher/manifest/{sanitised buildId}?locale=uk".
Result<Json> api_manifest(CommandContext& context, const ArgReader& args);

}  // namespace quorvane::commands
