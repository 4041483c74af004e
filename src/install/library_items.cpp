/*
 * Turns library entries of a version description into download tasks that carry an address, a
 * destination and a digest. library_item places the artifact under the libraries folder and then
 * follows one of two opposite policies, chosen by name: a vendor library must resolve to an
 * official address, any other must not. The pins that pinned_pack_libraries gathers from the
 * manifest feed only the second policy. library_item does not test rules, so a caller has to ask
 * rules_allow first.
 */
#include "install/library_items.hpp"

#include <algorithm>

#include "config/service_addresses.hpp"
#include "platform/os.hpp"
#include "util/hex.hpp"
#include "util/paths.hpp"
#include "util/source_policy.hpp"
#include "util/text.hpp"

namespace quorvane {
namespace {

using nlohmann::json;

// A rule applies unless its "os" names another system or architecture.
bool rule_matches_platform(const json& rule) {
  if (!rule.is_object()) return true;
  auto os = rule.find("os");
  if (os == rule.end() || !os->is_object()) return true;
  // Both texts must match when both are present; an absent one matches everything, so an "os"
  // object with neither applies everywhere.
  auto name = json_str(*os, "name");
  auto arch = json_str(*os, "arch");
  return (!name || *name == platform::kOsName) && (!arch || *arch == platform::kRulesArch);
}

// No feature is ever present: a rule asking for any is passed over.
bool rule_needs_feature(const json& rule) {
  if (!rule.is_object()) return false;
  auto features = rule.find("features");
  if (features == rule.end() || !features->is_object()) return false;
  // A feature listed as false asks for nothing. Any other value, even null or a text, makes the
  // rule need it.
  return std::any_of(features->begin(), features->end(), [](const json& v) { return v != json(false); });
}

Result<DownloadTask> vendor_library_task(std::string_view api_base, std::string_view name, const json& artifact,
                                         std::filesystem::path dest) {
  auto url = json_nonempty_str(artifact, "url");
  if (!url) return fail(fill("Немає адреси для {}", {name}));
  auto resolved = resolve_download_url(*url, api_base);
  if (!resolved) return fail(resolved.error());
  // The digest comes from the same entry as the address, so the address is accepted only when it
  // resolves as official.
  if (!resolved->official) return fail(fill("Бібліотека Mojang {} має бути з офіційного сервера Mojang", {name}));
  auto sha1 = json_nonempty_str(artifact, "sha1");
  if (!sha1) return fail(fill("Немає хешу для {}", {name}));
  return DownloadTask{
      json_unsigned(artifact, "size"), resolved->url, std::move(dest), sha1_expected(*sha1), std::nullopt, true};
}

Result<DownloadTask> mirrored_library_task(std::string_view api_base, std::string_view name, const json& artifact,
                                           const std::string& path, std::filesystem::path dest,
                                           const LibraryPins& pins) {
  std::string address;
  ExpectedHash hash;
  // A pin replaces both the address and the digest of the entry, so the two always come from the
  // same source. Without a usable pin the address is built from the path, and the entry's own
  // "url" is not read.
  if (auto pin = pins.find(path); pin != pins.end() && !pin->second.url.empty()) {
    address = pin->second.url;
    hash = pin->second.hash;
  } else {
    auto sha1 = json_nonempty_str(artifact, "sha1");
    if (!sha1) return fail(fill("Немає хешу для {}", {name}));
    address = fill("{}/launcher/libraries/{}", {cdn_base(api_base), path});
    hash = sha1_expected(*sha1);
  }
  auto resolved = resolve_download_url(address, api_base);
  if (!resolved) return fail(resolved.error());
  if (resolved->official) return fail(fill("Бібліотеку {} дозволено брати лише з нашого API", {name}));
  return DownloadTask{
      json_unsigned(artifact, "size"), resolved->url, std::move(dest), std::move(hash), std::nullopt, false};
}

}  // namespace

std::filesystem::path libraries_dir() { return data_dir() / "libraries"; }

// The last rule that applies decides. With an "allow" for all systems followed by a "disallow" for
// this one, allowed goes true, then false. A list in which no rule applies, or an empty one,
// refuses the item, while a missing list admits it.
bool rules_allow(const json* rules) {
  if (rules == nullptr || !rules->is_array()) return true;
  bool allowed = false;
  for (const json& rule : *rules) {
    if (rule_needs_feature(rule) || !rule_matches_platform(rule)) continue;
    allowed = json_str(rule, "action") == "allow";
  }
  return allowed;
}

bool is_vendor_library(std::string_view name) { return name.starts_with("com.mojang:"); }

std::optional<ExpectedHash> pick_hash(std::optional<std::string_view> sha256, std::optional<std::string_view> sha1) {
  // A malformed sha256 is not an error: it falls through to the sha1.
  if (sha256 && is_hex_text(*sha256, 64)) return ExpectedHash{to_lower_ascii(*sha256), HashKind::Sha256};
  if (sha1 && is_hex_text(*sha1, 40)) return ExpectedHash{to_lower_ascii(*sha1), HashKind::Sha1};
  return std::nullopt;
}

std::optional<ExpectedHash> pick_entry_hash(const json& entry) {
  auto sha256 = json_str(entry, "sha256");
  auto sha1 = json_str(entry, "sha1");
  // The views point into the two local texts, which outlive the call.
  return pick_hash(sha256 ? std::optional<std::string_view>(*sha256) : std::nullopt,
                   sha1 ? std::optional<std::string_view>(*sha1) : std::nullopt);
}

ExpectedHash sha1_expected(std::string_view text) { return {to_lower_ascii(trim(text)), HashKind::Sha1}; }

std::optional<std::string_view> valid_sha1_hex(std::string_view text) {
  // The result views the caller's text and must not outlive it.
  if (!is_hex_text(text, 40)) return std::nullopt;
  return text;
}

LibraryPins pinned_pack_libraries(const PackManifest& manifest) {
  static constexpr std::string_view kPrefix = "libraries/";
  LibraryPins pins;
  for (const json& entry : manifest_files(manifest)) {
    auto path = json_str(entry, "path");
    if (!path || path->size() < kPrefix.size() || !path->starts_with(kPrefix)) continue;
    auto hash = pick_entry_hash(entry);
    // An entry without a usable digest is skipped before the insert, so it does not displace an
    // earlier pin of the same path.
    if (!hash) continue;
    auto url = file_entry_download_url(entry);
    if (!url) url = file_entry_url(entry);
    // The prefix is cut so that the key compares equal to an artifact's "path":
    // "libraries/a/b.jar" is stored as "a/b.jar".
    pins.insert_or_assign(path->substr(kPrefix.size()), LibraryPin{url.value_or(""), *hash});
  }
  return pins;
}

Result<std::optional<DownloadTask>> library_item(std::string_view api_base, std::string_view name, const json& artifact,
                                                 const LibraryPins& pins) {
  auto path = json_nonempty_str(artifact, "path");
  // A missing path is success with no task, which callers must tell apart from a failure.
  if (!path) return std::optional<DownloadTask>();
  auto dest = safe_join(libraries_dir(), *path);
  if (!dest) return fail(dest.error());
  auto task = is_vendor_library(name) ? vendor_library_task(api_base, name, artifact, std::move(*dest))
                                      : mirrored_library_task(api_base, name, artifact, *path, std::move(*dest), pins);
  if (!task) return fail(task.error());
  return std::optional<DownloadTask>(std::move(*task));
}

}  // namespace quorvane
