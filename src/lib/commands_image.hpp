// fetch_image: a picture from the maker's own hosts as a data address for the page.
#pragma once

#include <string>
#include <string_view>

#include "api/api_state.hpp"
#include "util/result.hpp"

namespace quorvane {

inline constexpr std::size_t kMaxImageBytes = 8 * 1024 * 1024;

// "data:{type};base64,{body}", or the refusal, network, status or size text.
Result<std::string> fetch_image_blocking(const ApiClient& api, std::string_view url);
// The picture's media type: the header when it is printable and begins "image/", else "image/png".
std::string image_media_type(const std::optional<std::string>& content_type);
std::string base64_encode(std::string_view bytes);

}  // namespace quorvane
