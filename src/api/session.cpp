#include "api/session.hpp"

#include <mutex>
#include <system_error>
#include <utility>

#include "api/sealed_file.hpp"
#include "platform/os.hpp"
#include "util/build_info.hpp"
#include "util/file_io.hpp"
#include "util/json.hpp"
#include "util/paths.hpp"
#include "util/text.hpp"

namespace quorvane {
namespace {

// Serialises writing and deleting the session file, so a refused token's deletion never
// removes a file that a concurrent refresh has just written, and a sign-out finds no write of
// it under way. The address lock is taken inside this one, never the other way round.
std::mutex& session_file_mutex() {
  static std::mutex mutex;
  return mutex;
}

const std::string* non_empty_string(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return nullptr;
  return &it->get_ref<const std::string&>();
}

// The sealed text: the refresh token and the API base address that issued it.
std::string stored_session_text(std::string_view base, std::string_view refresh_token) {
  return json_text({{"apiBase", without_trailing_slashes(base)}, {"refreshToken", refresh_token}});
}

struct StoredSession {
  std::string base;
  std::string refresh_token;
};

std::optional<StoredSession> read_stored_session() {
  auto text = read_sealed(session_file());
  if (!text) return std::nullopt;
  auto parsed = parse_json(*text);
  if (!parsed) return std::nullopt;
  const std::string* base = non_empty_string(*parsed, "apiBase");
  const std::string* token = non_empty_string(*parsed, "refreshToken");
  if (base == nullptr || token == nullptr) return std::nullopt;
  return StoredSession{*base, *token};
}

// The stored refresh token, when the base in use issued it.
std::optional<std::string> stored_token_for(const std::string& base) {
  auto stored = read_stored_session();
  if (!stored || stored->base != without_trailing_slashes(base)) return std::nullopt;
  return stored->refresh_token;
}

// A token with the base it belongs to, which is where it may be sent.
struct IssuedToken {
  std::string base;
  std::string token;
};

// The refresh token in memory, else the stored one of the base in use. The file is read after
// the lock is let go: unsealing may wait on the Secret Service, and the window's thread takes
// the same lock for the address. The stored session names its base, so it still matches.
std::optional<IssuedToken> find_refresh_token(const ApiClient& api) {
  auto [base, in_memory] = api.read([](const std::string& base, const std::optional<Session>& session) {
    return std::pair(base, session ? std::optional(session->refresh_token) : std::nullopt);
  });
  if (in_memory) return IssuedToken{std::move(base), std::move(*in_memory)};
  auto stored = stored_token_for(base);
  if (!stored) return std::nullopt;
  return IssuedToken{std::move(base), std::move(*stored)};
}

bool base_in_use(const ApiClient& api, std::string_view base) {
  return without_trailing_slashes(api.current_api_base()) == without_trailing_slashes(base);
}

// After the API refused token: forget it, in the file and in memory, only where it still is.
void forget_refused_token(ApiClient& api, const std::string& token) {
  {
    std::lock_guard lock(session_file_mutex());
    auto stored = read_stored_session();
    std::error_code ec;
    if (stored && stored->refresh_token == token) std::filesystem::remove(session_file(), ec);
  }
  api.forget_session_holding(token);
}

std::optional<IssuedToken> access_token(const ApiClient& api) {
  return api.read([](const std::string& base, const std::optional<Session>& session) -> std::optional<IssuedToken> {
    if (!session) return std::nullopt;
    return IssuedToken{base, session->access_token};
  });
}

// A 2xx sign-in or refresh answer becomes the stored session.
Result<Json> keep_tokens(ApiClient& api, const ApiAnswer& answer) {
  auto parsed = parse_json(answer.body);
  if (!parsed) return fail(kBadAnswerText);
  return store_session(api, unwrap_data_envelope(std::move(*parsed)), answer.base);
}

// A sign-in whose answer came after the player switched the API address.
constexpr const char* kAddressSwitchedText = "Адресу сервера змінено. Увійдіть знову.";

std::string device_name() { return fill("{} Launcher {} ({})", {kBrand, kVersion, platform::kOsName}); }

}  // namespace

std::filesystem::path session_file() { return data_dir() / "session.bin"; }

Result<Json> api_login(ApiClient& api, std::string_view login, std::string_view password) {
  const std::string trimmed = trim(login);
  if (password.empty() || trimmed.empty()) return fail("Введіть логін і пароль.");
  if (utf8_length(password) < 8) return fail("Пароль має містити щонайменше 8 символів.");
  const Json body = {
      {"clientType", "launcher"}, {"deviceName", device_name()}, {"login", trimmed}, {"password", password}};
  auto answer = api_request(api.current_api_base(), ApiMethod::Post, "/auth/login", body);
  if (!answer) return fail(answer.error());
  if (answer->status < 200 || answer->status > 299)
    return fail(status_error_text(answer->status, answer->body, "login"));
  auto user = keep_tokens(api, *answer);
  // Keeping fails as signed out only when the address was switched during the request.
  if (!user && user.error() == kSessionExpired) return fail(kAddressSwitchedText);
  return user;
}

Result<Json> store_session(ApiClient& api, const Json& answer, std::string_view issuing_base) {
  const std::string* access = non_empty_string(answer, "accessToken");
  const std::string* refresh = non_empty_string(answer, "refreshToken");
  if (access == nullptr || refresh == nullptr) return fail("Сервер не видав токени входу.");
  const Json user = answer.contains("user") ? answer["user"] : Json(nullptr);
  {
    // An answer of an address switched away from never replaces the file: it may hold a sign-in
    // made at the new address meanwhile. A switch after this check is followed by that sign-in's
    // write, which waits for this lock.
    std::lock_guard lock(session_file_mutex());
    if (!base_in_use(api, issuing_base)) return fail(kSessionExpired);
    auto written = write_sealed(session_file(), stored_session_text(issuing_base, *refresh));
    if (!written) return fail(written.error());
  }
  // The file now holds the issuing base's session; memory takes it only while that base is in use.
  if (!api.keep_session(issuing_base, Session{*access, *refresh, user})) return fail(kSessionExpired);
  return user;
}

Result<Json> refresh_session(ApiClient& api) {
  auto refresh = find_refresh_token(api);
  if (!refresh) return fail(kSessionExpired);
  auto answer = api_request(refresh->base, ApiMethod::Post, "/auth/refresh", Json{{"refreshToken", refresh->token}});
  if (!answer) return fail(answer.error());
  if (answer->status == 400 || answer->status == 401) {
    forget_refused_token(api, refresh->token);
    return fail(kSessionExpired);
  }
  if (answer->status < 200 || answer->status > 299)
    return fail(status_error_text(answer->status, answer->body, "refresh"));
  return keep_tokens(api, *answer);
}

Result<Json> authed_request(ApiClient& api, ApiMethod method, std::string_view path, const std::optional<Json>& body,
                            std::string_view context) {
  auto access = access_token(api);
  if (!access) return fail(kSessionExpired);
  auto answer = api_request(access->base, method, path, body, access->token);
  if (!answer) return fail(answer.error());
  if (answer->status == 401) {
    if (auto refreshed = refresh_session(api); !refreshed) return fail(refreshed.error());
    access = access_token(api);
    if (!access) return fail(kSessionExpired);
    answer = api_request(access->base, method, path, body, access->token);
    if (!answer) return fail(answer.error());
    if (answer->status == 401) return fail(kSessionExpired);
  }
  return answer_json(*answer, context);
}

void api_logout(ApiClient& api) {
  // The server is told, but the session ends here whatever it answers.
  if (auto refresh = find_refresh_token(api))
    (void)api_request(refresh->base, ApiMethod::Post, "/auth/logout", Json{{"refreshToken", refresh->token}});
  clear_session(api);
}

void clear_session(ApiClient& api) {
  {
    // A temporary that a killed write left holds a sealed token too. Under the lock no write of
    // this process fills one, so every one goes.
    std::lock_guard lock(session_file_mutex());
    std::error_code ec;
    std::filesystem::remove(session_file(), ec);
    remove_left_temporaries(session_file(), LeftTemporaries::All);
  }
  api.clear_session_memory();
}

bool has_stored_session(const ApiClient& api) { return stored_token_for(api.current_api_base()).has_value(); }

std::optional<std::string> current_username(const ApiClient& api) {
  return api.read([](const std::string&, const std::optional<Session>& session) -> std::optional<std::string> {
    if (!session || !session->user.is_object()) return std::nullopt;
    auto it = session->user.find("username");
    if (it == session->user.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  });
}

}  // namespace quorvane
