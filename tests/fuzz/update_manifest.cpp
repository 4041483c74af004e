// The update manifest "latest.json" as the content host answers it (any bytes): a release it
// names has a lower-case SHA-256 and an address without "..", and is installed automatically
// only from an https address on an own host; version texts compare as an order.
#include "update/update_manifest.hpp"
#include "fuzz_support.hpp"
#include "update/update.hpp"
#include "url_oracle.hpp"
#include "util/build_info.hpp"
#include "util/hex.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace {

using namespace quorvane;

const std::string kApiBase = builtin_api_base();

void check_versions(std::string_view latest) {
  const auto numbers = parse_version_numbers(latest);
  fuzz::require(!numbers.empty() && numbers.size() <= 3, "a version reads as one to three numbers");
  const int newer = compare_versions(latest, kVersion);
  fuzz::require(compare_versions(kVersion, latest) == -newer && compare_versions(latest, latest) == 0,
                "versions compare as an order");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto manifest = parse_json(fuzz::as_text(data, size));
  if (!manifest) return 0;
  const Json* version = json_member(*manifest, "version");
  check_versions(version != nullptr && version->is_string() ? version->get<std::string>() : "");
  const auto release = parse_update_release(update_manifest_url(), *manifest);
  if (!release) return 0;
  fuzz::require(is_hex_text(release->sha256, 64) && to_lower_ascii(release->sha256) == release->sha256,
                "a release's SHA-256 is 64 lower-case hexadecimal digits");
  fuzz::require(release->url.find("..") == std::string::npos, "a release's address never climbs", release->url);
  const auto address = checked_update_address(release->url, kApiBase);
  if (address)
    fuzz::require(fuzz::is_own_https(*address, kApiBase),
                  "an update is installed only from an https address on an own host", *address);
  (void)json_text(update_info_json(UpdateInfo{kVersion, release->version, true, address.has_value(), std::nullopt}));
  return 0;
}
