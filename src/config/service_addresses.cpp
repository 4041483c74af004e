#include "config/service_addresses.hpp"

#include "util/build_info.hpp"
#include "util/env.hpp"
#include "util/text.hpp"

namespace quorvane {
namespace {

// The host of a base address: after the first "://", up to ":" or "/", lower-cased.
std::string base_host(std::string_view base) {
  const auto scheme_end = base.find("://");
  if (scheme_end == std::string_view::npos) return {};
  auto rest = base.substr(scheme_end + 3);
  return to_lower_ascii(rest.substr(0, rest.find_first_of(":/")));
}

}  // namespace

std::string normalize_base_url(std::string_view text) {
  std::string out = without_trailing_slashes(trim(text));
  if (out.ends_with("/api")) out.resize(out.size() - 4);
  return without_trailing_slashes(out);
}

std::string api_base() {
  if (auto value = env_override("QUORVANE_API")) return normalize_base_url(*value);
  return builtin_api_base();
}

std::string cdn_base(std::string_view api_base_in_use) {
  if (auto value = env_override("QUORVANE_CDN")) return without_trailing_slashes(trim(*value));
  const std::string base = normalize_base_url(api_base_in_use);
  const std::string host = base_host(base);
  const std::string domain = kMakerDomain;
  if (host == domain || host.ends_with("." + domain)) return maker_cdn_base();
  return base + "/cdn";
}

}  // namespace quorvane
