// Built-in identity of the launcher: brand word, version, maker's domain with its API and content
// addresses, development API address.
#pragma once

#include <string>

namespace quorvane {

inline constexpr const char* kBrand = "Quorvane";
inline constexpr const char* kVersion = QUORVANE_VERSION;
inline constexpr const char* kMakerDomain = QUORVANE_DOMAIN;
inline constexpr const char* kDevApiBase = QUORVANE_DEV_API;

// "Quorvane-Launcher/0.6.2"
inline std::string user_agent() { return std::string(kBrand) + "-Launcher/" + kVersion; }
// "https://" + the maker's domain.
inline std::string builtin_api_base() { return std::string("https://") + kMakerDomain; }
// "https://cdn." + the maker's domain: the content host.
inline std::string maker_cdn_base() { return std::string("https://cdn.") + kMakerDomain; }

}  // namespace quorvane
