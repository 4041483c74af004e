// Where files may come from: own hosts, the game vendor's official hosts, refused mod sites.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace quorvane {

inline constexpr std::array<const char*, 6> kGameHosts = {
    "piston-meta.mojang.com", "piston-data.mojang.com",  "launchermeta.mojang.com",
    "launcher.mojang.com",    "libraries.minecraft.net", "resources.download.minecraft.net",
};

// A host with any byte outside ASCII counts as foreign in all three tests.
bool is_own_host(std::string_view host, std::string_view api_base);
bool is_game_host(std::string_view host);
bool is_mod_site_host(std::string_view host);

struct ResolvedUrl {
  std::string url;
  bool official = false;  // lies on one of the vendor's official hosts
};

Result<ResolvedUrl> resolve_download_url(std::string_view raw, std::string_view api_base);
// The host of an address as the URL parser gives it, lower-cased; empty when none or unparsable.
std::string url_host(std::string_view url);

}  // namespace quorvane
