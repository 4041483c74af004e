// Game libraries as download tasks: the rules test, the source and digest policy for vendor and
// other libraries, the library pins of the build manifest, and the choice of an entry's digest.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "download/download_task.hpp"
#include "install/pack_manifest.hpp"
#include "platform/result.hpp"
#include "util/digest.hpp"

namespace quorvane {

// The data directory's "libraries" folder.
std::filesystem::path libraries_dir();

// Whether a version description's "rules" list admits an item on this platform (no features).
// rules is the entry's "rules" member, or null when the entry has none.
bool rules_allow(const nlohmann::json* rules);

// The vendor's own libraries: the name begins with "com.mojang:".
bool is_vendor_library(std::string_view name);

// A valid 64-digit sha256 (lower-cased, SHA-256), else a valid 40-digit sha1 (SHA-1), else none.
// No trimming.
std::optional<ExpectedHash> pick_hash(std::optional<std::string_view> sha256, std::optional<std::string_view> sha1);
// pick_hash of an entry's "sha256" and "sha1" texts.
std::optional<ExpectedHash> pick_entry_hash(const nlohmann::json& entry);
// SHA-1 of the text trimmed and lower-cased.
ExpectedHash sha1_expected(std::string_view text);
// The text itself when it is exactly 40 ASCII hexadecimal digits.
std::optional<std::string_view> valid_sha1_hex(std::string_view text);

struct LibraryPin {
  std::string url;  // may be empty: such a pin is not used
  ExpectedHash hash;
};
// Artifact path (relative to the libraries folder, as written) to its pin.
using LibraryPins = std::map<std::string, LibraryPin, std::less<>>;

// The "files" entries under "libraries/" that carry a usable digest; a later entry wins.
LibraryPins pinned_pack_libraries(const PackManifest& manifest);

// One library's artifact as a download task; none when the artifact has no path.
// name is the library's "name" (or ""), used for the vendor test and in every error text.
Result<std::optional<DownloadTask>> library_item(std::string_view api_base, std::string_view name,
                                                 const nlohmann::json& artifact, const LibraryPins& pins);

}  // namespace quorvane
