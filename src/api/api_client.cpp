#include "api/api_client.hpp"

#include "util/build_info.hpp"
#include "util/http.hpp"
#include "util/json.hpp"
#include "util/paths.hpp"
#include "util/text.hpp"

namespace quorvane {
namespace {

constexpr std::uint64_t kApiTimeoutSecs = 20;

HttpRequest build_request(ApiMethod method, std::string url, const std::optional<Json>& body,
                          std::optional<std::string_view> bearer) {
  HttpRequest request;
  request.method = method == ApiMethod::Post ? "POST" : "GET";
  request.url = std::move(url);
  request.headers.emplace_back("Accept", "application/json");
  if (body) {
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = json_text(*body);
  }
  if (bearer) request.headers.emplace_back("Authorization", "Bearer " + std::string(*bearer));
  return request;
}

// The "message" of an error answer: a text, or the first entry of a list of texts.
std::string error_message(std::string_view body) {
  auto parsed = parse_json(body);
  if (!parsed || !parsed->is_object()) return {};
  auto it = parsed->find("message");
  if (it == parsed->end()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_array() && !it->empty() && it->front().is_string()) return it->front().get<std::string>();
  return {};
}

bool is_success(std::uint16_t status) { return status >= 200 && status <= 299; }

}  // namespace

Result<ApiAnswer> api_request(std::string_view base, ApiMethod method, std::string_view path,
                              const std::optional<Json>& body, std::optional<std::string_view> bearer) {
  auto client = build_http_client(base, kApiTimeoutSecs);
  if (!client) return fail(client.error());
  ApiAnswer answer;
  answer.base = without_trailing_slashes(base);
  auto response = (*client)->send(build_request(method, answer.base + "/api" + std::string(path), body, bearer));
  if (!response) return fail(network_error_text(response.error()));
  answer.status = response->status();
  // A body that cannot be read in full counts as empty; one that outlasts the time-out is the
  // time-out, so a dripping answer fails like a silent one.
  auto read = response->read_all(kJsonAnswerLimit);
  if (!read && read.error().kind == BodyErrorKind::TimedOut) return fail(body_error_text(read.error()));
  answer.body = std::move(read).value_or(std::string());
  return answer;
}

Result<Json> api_get_json(const ApiClient& api, std::string_view path, std::string_view context) {
  auto answer = api_request(api.current_api_base(), ApiMethod::Get, path);
  if (!answer) return fail(answer.error());
  return answer_json(*answer, context);
}

Result<Json> api_build_manifest(const ApiClient& api, std::string_view build_id) {
  return api_get_json(api, "/launcher/manifest/" + sanitize_name(build_id) + "?locale=uk", "manifest");
}

Result<Json> answer_json(const ApiAnswer& answer, std::string_view context) {
  if (!is_success(answer.status)) return fail(status_error_text(answer.status, answer.body, context));
  auto parsed = parse_json(answer.body);
  if (!parsed) return fail(kBadAnswerText);
  return unwrap_data_envelope(std::move(*parsed));
}

std::string status_error_text(std::uint16_t status, std::string_view body, std::string_view context) {
  const std::string message = error_message(body);
  const std::string detail = message.empty() ? std::string() : ": " + message;
  switch (status) {
    case 400:
      // No character outside ASCII lower-cases into one of "password", so ASCII lower-casing
      // gives the same answer as full Unicode lower-casing for this test.
      if (to_lower_ascii(message).find("password") != std::string::npos)
        return "Пароль має містити щонайменше 8 символів.";
      return fill("Некоректний запит{}.", {detail});
    case 401: return context == "login" ? "Невірний логін або пароль." : "Сесія завершилась. Увійдіть знову.";
    case 403: return "Доступ заборонено для цього акаунта.";
    case 404:
      return context == "manifest" ? "Збірку цього сервера ще не опубліковано." : "Не знайдено на сервері (404).";
    case 429: return "Забагато спроб. Зачекайте хвилину.";
    default: break;
  }
  const std::string number = std::to_string(status);
  if (status >= 500) return fill("Сервер {} тимчасово недоступний (HTTP {}).", {kBrand, number});
  return fill("Помилка сервера (HTTP {}){}", {number, detail});
}

Json unwrap_data_envelope(Json value) {
  if (value.is_object()) {
    if (auto it = value.find("data"); it != value.end()) return std::move(*it);
  }
  return value;
}

}  // namespace quorvane
