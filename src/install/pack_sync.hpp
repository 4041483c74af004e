// Bringing a server's instance directory in line with its build: pack files by digest, chosen
// optional mods, protected configuration files, quarantine of unlisted jars, first-run options.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "download/download_task.hpp"
#include "install/install_context.hpp"
#include "platform/result.hpp"
#include "util/digest.hpp"
#include "util/json.hpp"

namespace quorvane {

struct PackSyncSummary {
  std::vector<std::string> quarantined;  // file names moved from "mods" to "quarantine"
  std::vector<std::string> rejected;     // always empty: any rejection stops the sync
  std::uint64_t files = 0;               // tasks planned plus managed files kept
  std::uint64_t downloaded = 0;
  std::uint64_t verified = 0;
  std::uint64_t kept = 0;  // managed files left as the player edited them
  bool operator==(const PackSyncSummary&) const = default;
};

// selection: the optional-mod ids the player chose (empty unless the loader is NeoForge).
Result<PackSyncSummary> sync_pack_files(const InstallContext& ctx, const Json& manifest,
                                        const std::filesystem::path& instance,
                                        const std::vector<std::string>& selection);

// What planning has collected so far.
struct PackPlan {
  std::filesystem::path instance;
  std::string api_base;
  std::vector<DownloadTask> tasks;
  std::vector<std::string> rejections;
  std::set<std::string> known_mods;  // file names of planned "mods/" entries, lower-cased where case is ignored
};

// Adds a download task or a rejection for one file; an unsafe path stops the sync.
Result<> plan_pack_file(PackPlan& plan, std::string_view path, std::string_view raw_address,
                        const std::optional<ExpectedHash>& digest, std::optional<std::uint64_t> size);

// True when the file exists and its digest of the expected kind is exactly the recorded text.
bool managed_config_unchanged(const ExpectedHash& expected, const std::filesystem::path& path,
                              std::string_view recorded);

// Unreserved bytes copied, every other byte of the UTF-8 form as %XX (upper case).
std::string percent_encode_segment(std::string_view text);

// The game's options file for an instance's first run: the player's lines, a version line when
// none, then the five launcher defaults.
std::string seed_options_txt(std::string_view text);
bool keep_options_line(std::string_view line);

}  // namespace quorvane
