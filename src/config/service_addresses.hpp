// The API and content base addresses: normal form, environment overrides, built-in defaults.
#pragma once

#include <string>
#include <string_view>

namespace quorvane {

std::string normalize_base_url(std::string_view text);
// QUORVANE_API, else the built-in address.
std::string api_base();
// QUORVANE_CDN, else the maker's content host for an own API base, else base + "/cdn".
std::string cdn_base(std::string_view api_base_in_use);

}  // namespace quorvane
