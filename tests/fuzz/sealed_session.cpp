// The sealed session file and the sign-in answer that fills it. Any bytes in "session.bin" give
// nothing or a valid text, and a stored session only for a refresh token of the API in use;
// sealing any text and unsealing it gives the text back (valid non-empty UTF-8) or nothing, the
// file never holds it in the clear and any changed byte unseals to nothing; a sign-in answer
// without both tokens leaves the stored session as it was.
#include <sys/stat.h>

#include "api/sealed_file.hpp"
#include "api/session.hpp"
#include "fuzz_support.hpp"
#include "support/temp_dir.hpp"
#include "util/build_info.hpp"
#include "util/file_io.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace {

using namespace quorvane;

const std::string kApiBase = builtin_api_base();

// Whether the sealed text names a refresh token issued by the API in use, read without the
// launcher's session code.
bool names_session_of(const std::optional<std::string>& text, std::string_view base) {
  if (!text) return false;
  const auto parsed = parse_json(*text);
  if (!parsed || !parsed->is_object()) return false;
  const Json* issuer = json_member(*parsed, "apiBase");
  const Json* token = json_member(*parsed, "refreshToken");
  return issuer && issuer->is_string() && issuer->get<std::string>() == base && token && token->is_string() &&
         !token->get<std::string>().empty();
}

void check_unsealed(const std::optional<std::string>& text) {
  if (text) fuzz::require(!text->empty() && is_valid_utf8(*text), "an unsealed text is valid and not empty");
}

void check_any_file(const ApiClient& api, std::string_view bytes) {
  test::write_file(session_file(), bytes);
  const auto text = read_sealed(session_file());
  check_unsealed(text);
  fuzz::require(has_stored_session(api) == names_session_of(text, kApiBase),
                "a stored session only for a refresh token of the API in use");
  fuzz::require(test::read_file(session_file()) == bytes, "reading never changes the file");
}

void check_round_trip(const ApiClient& api, std::string_view text) {
  fuzz::require(write_sealed(session_file(), text).has_value(), "sealing works with the key file");
  struct stat st{};
  fuzz::require(::stat(session_file().c_str(), &st) == 0 && (st.st_mode & 0777) == 0600,
                "the sealed file is readable by its user only");
  const std::string sealed = test::read_file(session_file());
  if (text.size() >= 16) fuzz::require(sealed.find(text) == std::string::npos, "the file never holds the text");
  const auto unsealed = read_sealed(session_file());
  check_unsealed(unsealed);
  const bool keeps = !text.empty() && is_valid_utf8(text);
  fuzz::require(unsealed.has_value() == keeps && (!keeps || *unsealed == text), "unsealing gives back the sealed text");
  fuzz::require(has_stored_session(api) == names_session_of(unsealed, kApiBase),
                "a stored session only for a refresh token of the API in use");
  std::string changed = sealed;
  changed[text.size() % changed.size()] ^= 0x01;
  test::write_file(session_file(), changed);
  fuzz::require(!read_sealed(session_file()).has_value(), "a changed byte unseals to nothing");
  test::write_file(session_file(), sealed);
}

void check_sign_in_answer(ApiClient& api, std::string_view bytes) {
  const auto answer = parse_json(bytes);
  if (!answer) return;
  const std::string before = test::read_file(session_file());
  const auto stored = store_session(api, *answer, kApiBase);
  if (!stored) {
    fuzz::require(test::read_file(session_file()) == before, "a refused sign-in answer keeps the stored session");
    return;
  }
  const bool both_tokens = api.read([](const std::string&, const std::optional<Session>& session) {
    return session && !session->access_token.empty() && !session->refresh_token.empty();
  });
  fuzz::require(both_tokens, "a sign-in keeps both tokens in memory");
  fuzz::require(has_stored_session(api), "a sign-in stores its session for the API in use");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)fuzz::fresh_dir("home");
  const std::string_view bytes = fuzz::as_text(data, size);
  ApiClient api(kApiBase);
  check_any_file(api, bytes);
  check_round_trip(api, bytes);
  check_sign_in_answer(api, bytes);
  return 0;
}
