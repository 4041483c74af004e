#include "install/pack_sync.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <system_error>

#include "config/service_addresses.hpp"
#include "download/download.hpp"
#include "install/library_items.hpp"
#include "install/pack_manifest.hpp"
#include "platform/os.hpp"
#include "platform/os_error.hpp"
#include "util/file_io.hpp"
#include "util/hex.hpp"
#include "util/paths.hpp"
#include "util/source_policy.hpp"
#include "util/text.hpp"
#include "util/utf8.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

using ConfigRecord = std::map<std::string, std::string>;

constexpr const char* kRecordFile = ".quorvane-configs.json";
constexpr const char* kOptionsFile = "options.txt";
// On the first run the build's options file is fetched under this name and seeded from there,
// so "options.txt" only ever appears seeded: a sync that ends in between leaves none, and the
// next one is still the first run.
constexpr const char* kBuildOptionsFile = ".quorvane-options.txt";
constexpr std::array<std::pair<const char*, const char*>, 5> kOptionsSeed = {{
    {"lang", "uk_ua"},
    {"onboardAccessibility", "false"},
    {"skipMultiplayerWarning", "true"},
    {"joinedFirstServer", "true"},
    {"tutorialStep", "none"},
}};

bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool is_managed_config(std::string_view path) { return path == "options.txt" || path.starts_with("config/"); }

std::string_view file_name_of(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

ConfigRecord read_config_record(const fs::path& instance) {
  auto bytes = read_file_bytes(instance / kRecordFile);
  if (!bytes || !is_valid_utf8(*bytes)) return {};
  auto parsed = parse_json(*bytes);
  if (!parsed || !parsed->is_object()) return {};
  ConfigRecord record;
  for (const auto& [path, digest] : parsed->items()) {
    if (!digest.is_string()) return {};
    record[path] = digest.get<std::string>();
  }
  return record;
}

void write_config_record(const fs::path& instance, const ConfigRecord& record) {
  Json object = Json::object();
  for (const auto& [path, digest] : record) object[path] = digest;
  (void)replace_file(instance / kRecordFile, json_text(object));  // a record left unwritten never stops the launch
}

bool file_selected(const Json& entry, std::string_view path, const std::vector<std::string>& selection) {
  const std::string_view name = file_name_of(path);
  std::string_view stem = name;
  while (stem.ends_with(".jar")) stem.remove_suffix(4);
  const auto id = file_entry_id(entry);
  return std::any_of(selection.begin(), selection.end(), [&](const std::string& chosen) {
    return chosen == path || chosen == name || chosen == stem || (id && chosen == *id);
  });
}

std::string encoded_pack_path(std::string_view path) {
  std::string encoded;
  for (std::size_t pos = 0;;) {
    const std::size_t slash = path.find('/', pos);
    encoded += percent_encode_segment(path.substr(pos, slash - pos));
    if (slash == std::string_view::npos) return encoded;
    encoded += '/';
    pos = slash + 1;
  }
}

std::string file_raw_address(const std::string& api_base, const Json& manifest, const Json& entry,
                             std::string_view path) {
  if (auto url = file_entry_download_url(entry)) return *url;
  if (auto url = file_entry_url(entry)) return *url;
  if (auto id = file_entry_id(entry)) return "/api/launcher/files/" + *id + "/download";
  const auto slug = manifest_slug(manifest);
  const auto build = manifest_build_id(manifest);
  if (slug && build)
    return cdn_base(api_base) + "/packs/" + sanitize_name(*slug) + "/" + sanitize_name(*build) + "/client/" +
           encoded_pack_path(path);
  return {};
}

// The state of one sync from reading the record to the download.
struct SyncState {
  PackPlan plan;
  ConfigRecord old_record;
  ConfigRecord new_record;
  std::vector<std::string> backups;
  std::uint64_t kept = 0;
};

enum class ManagedDecision { Plan, Keep };

Result<ManagedDecision> decide_managed(SyncState& state, const std::string& path, const ExpectedHash& digest) {
  auto dest = safe_join(state.plan.instance, path);
  if (!dest) return fail(dest.error());
  state.new_record[path] = digest.digest;
  if (!is_file(*dest) || managed_config_unchanged(digest, *dest, digest.digest)) return ManagedDecision::Plan;
  const auto old = state.old_record.find(path);
  if (old == state.old_record.end() || old->second == digest.digest || path == "options.txt") {
    ++state.kept;
    return ManagedDecision::Keep;
  }
  if (!managed_config_unchanged(digest, *dest, old->second)) state.backups.push_back(path);
  return ManagedDecision::Plan;
}

Result<> plan_files(SyncState& state, const Json& manifest, const std::vector<std::string>& selection) {
  for (const auto& entry : manifest_files(manifest)) {
    const auto path = file_entry_path(entry);
    if (!path || path->empty()) continue;
    if (file_entry_optional(entry) && (selection.empty() || !file_selected(entry, *path, selection))) continue;
    const std::string raw = file_raw_address(state.plan.api_base, manifest, entry, *path);
    const auto digest = pick_entry_hash(entry);
    if (is_managed_config(*path) && digest) {
      auto decision = decide_managed(state, *path, *digest);
      if (!decision) return fail(decision.error());
      if (*decision == ManagedDecision::Keep) continue;
    }
    if (auto planned = plan_pack_file(state.plan, *path, raw, digest, file_entry_size(entry)); !planned) return planned;
  }
  return {};
}

Result<> plan_optional_mods(SyncState& state, const Json& manifest, const std::vector<std::string>& selection) {
  if (selection.empty()) return {};
  for (const auto& entry : manifest_optional_mods(manifest)) {
    const std::string id = optional_mod_id(entry).value_or("");
    const std::string key = optional_mod_slug(entry).value_or(id);
    if (std::find_if(selection.begin(), selection.end(),
                     [&](const std::string& chosen) { return chosen == id || chosen == key; }) == selection.end())
      continue;
    std::string path;
    if (auto target = optional_mod_target_path(entry)) {
      path = *target;
    } else if (auto name = optional_mod_file_name(entry)) {
      path = "mods/" + *name;
    } else {
      continue;
    }
    const std::string raw = optional_mod_download_url(entry).value_or("");
    if (auto planned = plan_pack_file(state.plan, path, raw, pick_entry_hash(entry), optional_mod_size(entry));
        !planned)
      return planned;
  }
  return {};
}

Result<> check_rejections(const std::vector<std::string>& rejections) {
  if (rejections.empty()) return {};
  std::string first;
  for (std::size_t i = 0; i < rejections.size() && i < 3; ++i) first += (i ? "; " : "") + rejections[i];
  return fail("Маніфест містить " + std::to_string(rejections.size()) +
              " файл(и) зі стороннім джерелом або без хешу — запуск зупинено: " + first);
}

// Names one file in the mods folder: lower-cased where the file system ignores case, as given
// where it does not (there "A.jar" beside a listed "a.jar" is a second copy of the mod).
std::string mod_file_key(std::string_view name) {
  return platform::kFileNamesIgnoreCase ? to_lower_unicode(name) : std::string(name);
}

std::vector<std::string> quarantine_unknown_jars(const fs::path& instance, const std::set<std::string>& known) {
  std::vector<std::string> moved;
  std::error_code ec;
  const fs::path mods = instance / "mods";
  fs::create_directories(mods, ec);
  fs::directory_iterator listing(mods, ec);
  if (ec) return moved;
  const fs::path quarantine = instance / "quarantine";
  // Stepped with an error code: a listing that breaks off ends the quarantine, it never throws.
  for (; listing != fs::directory_iterator(); listing.increment(ec)) {
    if (ec) break;
    const fs::directory_entry& entry = *listing;
    std::error_code entry_ec;
    if (!entry.is_regular_file(entry_ec)) continue;
    const std::string name = entry.path().filename().string();
    if (!to_lower_unicode(name).ends_with(".jar") || known.contains(mod_file_key(name))) continue;
    fs::create_directories(quarantine, entry_ec);
    fs::rename(entry.path(), quarantine / name, entry_ec);
    if (!entry_ec) moved.push_back(name);
  }
  return moved;
}

// A player's edited file is copied aside before the build's new version replaces it.
Result<> back_up_configs(const fs::path& instance, const std::vector<std::string>& paths) {
  for (const auto& path : paths) {
    auto target = safe_join(instance / "config-backup", path);
    if (!target) return fail(target.error());
    auto source = safe_join(instance, path);
    if (!source) return fail(source.error());
    std::error_code ec;
    fs::create_directories(target->parent_path(), ec);
    if (!ec) fs::copy_file(*source, *target, fs::copy_options::overwrite_existing, ec);
    if (ec) return fail(install_io_error_text(ec));
  }
  return {};
}

// Whether the build has an options file to fetch aside.
bool fetch_build_options_aside(std::vector<DownloadTask>& tasks, const fs::path& instance) {
  bool aside = false;
  for (auto& task : tasks) {
    if (task.dest != instance / kOptionsFile) continue;
    task.dest = instance / kBuildOptionsFile;
    aside = true;
  }
  return aside;
}

Result<> seed_first_run_options(const fs::path& instance) {
  const fs::path build_options = instance / kBuildOptionsFile;
  auto bytes = read_file_bytes(is_file(build_options) ? build_options : instance / kOptionsFile);
  const std::string text = bytes && is_valid_utf8(*bytes) ? *bytes : std::string();
  if (auto written = replace_file(instance / kOptionsFile, seed_options_txt(text)); !written) return written;
  std::error_code ignored;
  fs::remove(build_options, ignored);
  return {};
}

}  // namespace

Result<> plan_pack_file(PackPlan& plan, std::string_view path, std::string_view raw_address,
                        const std::optional<ExpectedHash>& digest, std::optional<std::uint64_t> size) {
  if (path.starts_with("libraries/")) return {};
  auto dest = safe_join(plan.instance, path);
  if (!dest) return fail(dest.error());
  if (path.starts_with("mods/")) plan.known_mods.insert(mod_file_key(file_name_of(path)));
  const std::string shown(path);
  if (!digest) {
    plan.rejections.push_back(shown + " (немає хешу)");
    return {};
  }
  auto resolved = resolve_download_url(raw_address, plan.api_base);
  if (!resolved) {
    plan.rejections.push_back(shown + ": " + resolved.error());
    return {};
  }
  if (resolved->official) {
    plan.rejections.push_back(shown + " (файли збірки не беруться з Mojang)");
    return {};
  }
  plan.tasks.push_back(DownloadTask{size, resolved->url, *dest, *digest, std::nullopt, false});
  return {};
}

bool managed_config_unchanged(const ExpectedHash& expected, const fs::path& path, std::string_view recorded) {
  if (!is_hex_text(recorded, expected.digest.size())) return false;
  if (!is_file(path)) return false;
  const auto actual = hash_file(path, expected.kind);
  return actual && *actual == recorded;
}

std::string percent_encode_segment(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) && c < 0x80) {
      out += static_cast<char>(c);
    } else if (c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += upper_hex(&c, 1);
    }
  }
  return out;
}

bool keep_options_line(std::string_view line) {
  if (trim(line).empty()) return false;
  const std::string_view key = line.substr(0, line.find(':'));
  return std::none_of(kOptionsSeed.begin(), kOptionsSeed.end(), [&](const auto& seed) { return key == seed.first; });
}

std::string seed_options_txt(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    if (end < text.size() && line.ends_with('\r')) line.remove_suffix(1);
    if (keep_options_line(line)) lines.emplace_back(line);
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  if (std::none_of(lines.begin(), lines.end(), [](const std::string& line) { return line.starts_with("version:"); }))
    lines.insert(lines.begin(), "version:3955");
  for (const auto& [key, value] : kOptionsSeed) lines.push_back(std::string(key) + ":" + value);
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

Result<PackSyncSummary> sync_pack_files(const InstallContext& ctx, const Json& manifest, const fs::path& instance,
                                        const std::vector<std::string>& selection) {
  ctx.progress(stage::kFiles, "Перевірка файлів збірки", 0, 0, 0, 0);
  SyncState state{PackPlan{instance, ctx.api_base, {}, {}, {}}, read_config_record(instance), {}, {}, 0};
  const bool had_options = is_file(instance / kOptionsFile);
  if (auto planned = plan_files(state, manifest, selection); !planned) return fail(planned.error());
  if (auto planned = plan_optional_mods(state, manifest, selection); !planned) return fail(planned.error());
  if (auto clean = check_rejections(state.plan.rejections); !clean) return fail(clean.error());

  PackSyncSummary summary;
  summary.quarantined = quarantine_unknown_jars(instance, state.plan.known_mods);
  summary.files = state.plan.tasks.size() + state.kept;
  summary.kept = state.kept;
  if (auto live = check_cancelled(ctx); !live) return fail(live.error());
  if (auto saved = back_up_configs(instance, state.backups); !saved) return fail(saved.error());
  // A file fetched aside by an earlier sync that this one does not seed from is a leftover.
  std::error_code ignored;
  if (had_options || !fetch_build_options_aside(state.plan.tasks, instance))
    fs::remove(instance / kBuildOptionsFile, ignored);
  auto batch = download_stage(ctx, stage::kFiles, "Файли збірки", std::move(state.plan.tasks));
  if (!batch) return fail(batch.error());
  summary.downloaded = batch->queued;
  summary.verified = batch->already_ok;
  if (!had_options)
    if (auto seeded = seed_first_run_options(instance); !seeded) return fail(seeded.error());
  write_config_record(instance, state.new_record);
  return summary;
}

}  // namespace quorvane
