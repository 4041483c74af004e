// Web addresses read by libcurl's URL parser the way a browser reads them: spaces and bytes
// outside ASCII in the path, query and fragment are percent-encoded, what is already encoded
// stays as it is; and the parts of a parsed address read back as text.
#pragma once

#include <string>
#include <string_view>

#include <curl/curl.h>

namespace quorvane {

// Sets the address on the handle: an absolute one, or one relative to what the handle holds.
CURLUcode set_web_url(CURLU* handle, std::string_view url);
// One part of the parsed address (curl_url_get with flags); empty when it has none.
std::string web_url_part(CURLU* handle, CURLUPart part, unsigned flags = 0);

}  // namespace quorvane
