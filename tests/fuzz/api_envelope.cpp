// The maker's API answers (any status, any body): a 2xx answer gives its JSON without the "data"
// envelope or the one bad-answer text, and any other status a text that depends only on the
// status, the call and the body's "message", so nothing else of the body (a token) reaches it.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>

#include "api/api_client.hpp"
#include "fuzz_support.hpp"
#include "util/build_info.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace {

using namespace quorvane;

constexpr std::array<const char*, 8> kContexts = {"login", "refresh",  "me",     "servers",
                                                  "news",  "manifest", "ticket", "crash"};

// The body reduced to its "message" member, when it has one.
std::string message_only(std::string_view body) {
  const auto parsed = parse_json(body);
  const Json* message = parsed ? json_member(*parsed, "message") : nullptr;
  return message == nullptr ? std::string() : json_text(Json{{"message", *message}});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const auto status = input.ConsumeIntegral<std::uint16_t>();
  const std::string context = kContexts[input.ConsumeIntegralInRange<std::size_t>(0, kContexts.size() - 1)];
  const std::string body = input.ConsumeRemainingBytesAsString();
  const auto answer = answer_json(ApiAnswer{status, body, builtin_api_base()}, context);
  if (status >= 200 && status <= 299) {
    const auto parsed = parse_json(body);
    fuzz::require(answer.has_value() == parsed.has_value(), "a 2xx answer is refused only when it is not JSON");
    if (!answer) {
      fuzz::require(answer.error() == kBadAnswerText, "a 2xx answer that is not JSON has the bad-answer text");
      return 0;
    }
    const Json* envelope = json_member(*parsed, "data");
    fuzz::require(*answer == (envelope != nullptr ? *envelope : *parsed), "the \"data\" envelope is removed");
    (void)json_text(*answer);
    return 0;
  }
  fuzz::require(!answer.has_value(), "an answer outside 2xx is an error");
  fuzz::require(!answer.error().empty() && is_valid_utf8(answer.error()), "an error status has a readable text");
  fuzz::require(answer.error() == status_error_text(status, message_only(body), context),
                "the text depends only on the status, the call and the body's message", answer.error());
  return 0;
}
