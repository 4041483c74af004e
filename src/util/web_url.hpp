// Web addresses read by libcurl's URL parser the way a browser reads them: spaces and bytes
// outside ASCII in the path, query and fragment are percent-encoded, what is already encoded
// stays as it is; the parts of a parsed address read back as text; and the parsed address's owner.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <curl/curl.h>

namespace quorvane {

struct WebUrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
// A libcurl URL handle, freed with its owner.
using WebUrl = std::unique_ptr<CURLU, WebUrlFree>;

// Sets the address on the handle: an absolute one, or one relative to what the handle holds.
CURLUcode set_web_url(CURLU* handle, std::string_view url);
// One part of the parsed address (curl_url_get with flags); empty when it has none.
std::string web_url_part(CURLU* handle, CURLUPart part, unsigned flags = 0);

}  // namespace quorvane
