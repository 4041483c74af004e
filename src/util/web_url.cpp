#include "util/web_url.hpp"

#include <string>

namespace quorvane {

CURLUcode set_web_url(CURLU* handle, std::string_view url) {
  // libcurl's own encoder writes a space in the query as "+", which only form decoders read as
  // a space; "%20" is a space to every server. A space in the host still fails as a bad host.
  std::string text;
  text.reserve(url.size());
  for (char c : url) {
    if (c == ' ')
      text += "%20";
    else
      text += c;
  }
  return curl_url_set(handle, CURLUPART_URL, text.c_str(), CURLU_URLENCODE);
}

std::string web_url_part(CURLU* handle, CURLUPart part, unsigned flags) {
  char* value = nullptr;
  if (curl_url_get(handle, part, &value, flags) != CURLUE_OK || value == nullptr) return {};
  std::string out(value);
  curl_free(value);
  return out;
}

}  // namespace quorvane
