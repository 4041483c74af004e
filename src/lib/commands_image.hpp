// fetch_image: a picture from the maker's own hosts as a data address for the page.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "lib/command.hpp"

namespace quorvane {

inline constexpr std::size_t kMaxImageBytes = 8 * 1024 * 1024;

// The picture's media type: the header when it is printable and begins "image/", else "image/png".
std::string image_media_type(const std::optional<std::string>& content_type);
std::string base64_encode(std::string_view bytes);

namespace commands {

// "data:{type};base64,{body}" of the picture at `url`, or the refusal, network, status or size text.
Result<Json> fetch_image(CommandContext& context, const ArgReader& args);

}  // namespace commands
}  // namespace quorvane
