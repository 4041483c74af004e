// Web addresses read by libcurl's URL parser the way a browser reads them: spaces and bytes
// outside ASCII in the path, query and fragment are percent-encoded, what is already encoded
// stays as it is.
#pragma once

#include <string_view>

#include <curl/curl.h>

namespace quorvane {

// Sets the address on the handle: an absolute one, or one relative to what the handle holds.
CURLUcode set_web_url(CURLU* handle, std::string_view url);

}  // namespace quorvane
