// The signed-in player: sign-in, token refresh, sign-out, the stored session file, and the
// authorised request that renews the tokens once when the API answers 401.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "api/api_client.hpp"
#include "api/api_state.hpp"
#include "platform/result.hpp"

namespace quorvane {

// The one failure the page treats as being signed out.
inline constexpr const char* kSessionExpired = "SESSION_EXPIRED";

// data_dir() / "session.bin"
std::filesystem::path session_file();

// Checks the input, signs in and stores the session; the user JSON.
Result<nlohmann::json> api_login(ApiClient& api, std::string_view login, std::string_view password);
// Keeps the tokens of a sign-in or refresh answer (envelope removed) that issuing_base gave:
// the sealed file first, then memory. The user JSON (null when absent); SESSION_EXPIRED when
// the address was switched away from issuing_base meanwhile, so neither the file nor memory
// takes them.
Result<nlohmann::json> store_session(ApiClient& api, const nlohmann::json& answer, std::string_view issuing_base);
// Renews the tokens with the refresh token in memory, else the stored one; the user JSON.
Result<nlohmann::json> refresh_session(ApiClient& api);
// An API call with the access token; the answer JSON, envelope removed.
Result<nlohmann::json> authed_request(ApiClient& api, ApiMethod method, std::string_view path,
                                      const std::optional<nlohmann::json>& body, std::string_view context);
// Tells the API (failures ignored) and forgets the session in memory and on disk.
void api_logout(ApiClient& api);
// Deletes the session file and every temporary of it (failures ignored) and empties the
// session in memory.
void clear_session(ApiClient& api);
// The session file unseals to a refresh token issued by the API base in use.
bool has_stored_session(const ApiClient& api);
// The "username" text of the signed-in user, if any.
std::optional<std::string> current_username(const ApiClient& api);

}  // namespace quorvane
