#include "lib/commands_image.hpp"

#include <openssl/evp.h>

#include <algorithm>

#include "util/http.hpp"
#include "util/source_policy.hpp"
#include "util/text.hpp"

namespace quorvane {
namespace {

Result<std::string> fetch_image_data(const std::string& base, std::string_view url) {
  auto resolved = resolve_download_url(url, base);
  if (!resolved) return fail(resolved.error());
  if (resolved->official) return fail("Зображення дозволено лише з нашого сервера");
  auto client = build_http_client(base, 15);
  if (!client) return fail(client.error());
  auto response = (*client)->get(resolved->url);
  if (!response) return fail(network_error_text(response.error()));
  if (response->status() < 200 || response->status() > 299) return fail("HTTP " + std::to_string(response->status()));
  const std::string type = image_media_type(response->header("content-type"));
  // Reading stops at the first piece past the limit.
  auto body = response->read_all(kMaxImageBytes);
  if (!body && body.error().kind == BodyErrorKind::TooLarge) return fail("Зображення завелике");
  if (!body) return fail(body.error().text);
  return "data:" + type + ";base64," + base64_encode(*body);
}

}  // namespace

std::string image_media_type(const std::optional<std::string>& content_type) {
  const auto printable = [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); };
  if (content_type && content_type->size() >= 6 && starts_with(*content_type, "image/") &&
      std::all_of(content_type->begin(), content_type->end(), printable))
    return *content_type;
  return "image/png";
}

std::string base64_encode(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int written =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

Result<Json> commands::fetch_image(CommandContext& context, const ArgReader& args) {
  auto url = args.text("url");
  if (!url) return fail(url.error());
  return as_answer(fetch_image_data(context.state.api().current_api_base(), *url));
}

}  // namespace quorvane
