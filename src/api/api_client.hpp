// Requests to the maker's API: the one request shape, the optional "data" envelope, and the
// player's texts for error statuses by the context word of the call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "api/api_state.hpp"
#include "platform/result.hpp"

namespace quorvane {

inline constexpr const char* kBadAnswerText = "Сервер повернув некоректну відповідь.";

enum class ApiMethod { Get, Post };

struct ApiAnswer {
  std::uint16_t status = 0;
  std::string body;  // empty when the body could not be read in full
  std::string base;  // the API base address the request went to
};

// One request below base + "/api"; any status is an answer, only transport failures are errors.
// The caller names the base, so a bearer token goes to the base it was read with.
Result<ApiAnswer> api_request(std::string_view base, ApiMethod method, std::string_view path,
                              const std::optional<nlohmann::json>& body = std::nullopt,
                              std::optional<std::string_view> bearer = std::nullopt);
// An unauthorised GET to the base in use whose 2xx answer is JSON; the envelope removed.
Result<nlohmann::json> api_get_json(const ApiClient& api, std::string_view path, std::string_view context);
// A build's manifest: api_get_json of "/launcher/manifest/{sanitised build_id}?locale=uk".
Result<nlohmann::json> api_build_manifest(const ApiClient& api, std::string_view build_id);
// The JSON of a 2xx answer without its envelope, else the status text for that context.
Result<nlohmann::json> answer_json(const ApiAnswer& answer, std::string_view context);
std::string status_error_text(std::uint16_t status, std::string_view body, std::string_view context);
nlohmann::json unwrap_data_envelope(nlohmann::json value);

}  // namespace quorvane
