#include "install/vanilla.hpp"

#include <array>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "install/library_items.hpp"
#include "platform/os.hpp"
#include "util/digest.hpp"
#include "util/file_io.hpp"
#include "util/json.hpp"
#include "util/paths.hpp"
#include "util/source_policy.hpp"
#include "util/text.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct BuiltinPin {
  std::string_view release;
  std::string_view sha1;
};
constexpr std::array<BuiltinPin, 2> kBuiltinPins = {{
    {"1.21.1", "c3450e3aea95635510c29b470bb2b720023876e5"},
    {"1.21.4", "f667453e874c99bf190dc5c4233def1e66cc1aa0"},
}};

constexpr const char* kGameFilesLabel = "Файли Minecraft і бібліотеки";
constexpr const char* kAssetsLabel = "Ресурси гри";

Result<> write_bytes(const fs::path& path, std::string_view bytes) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return fail(install_io_error_text(ec));
  return replace_file(path, bytes);
}

Result<json> read_json_file(const fs::path& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return fail(bytes.error());
  return read_json(*bytes);
}

// The file when it already has the pinned SHA-1, else fetched and stored; then parsed.
Result<json> pinned_json_file(const InstallContext& ctx, const fs::path& file, const std::string& url,
                              const ExpectedHash& expected) {
  if (!file_has_hash(file, expected)) {
    auto bytes = fetch_verified(ctx.client, url, expected);
    if (!bytes) return fail(bytes.error());
    if (auto written = write_bytes(file, *bytes); !written) return fail(written.error());
  }
  return read_json_file(file);
}

Result<VersionJsonPin> version_pin(const PackManifest& manifest, const std::string& release) {
  if (auto pin = manifest_version_json_pin(manifest)) return *pin;
  if (auto pin = builtin_version_pin(release)) return *pin;
  return fail(fill("Маніфест не закріплює файли Minecraft {} (немає хешу version JSON)", {release}));
}

Result<json> version_description(const InstallContext& ctx, const PackManifest& manifest, const std::string& release,
                                 const fs::path& version_folder) {
  auto pin = version_pin(manifest, release);
  if (!pin) return fail(pin.error());
  auto resolved = resolve_download_url(pin->url, ctx.api_base);
  if (!resolved) return fail(resolved.error());
  if (!resolved->official) return fail("Файли гри Mojang дозволено брати лише з офіційних серверів Mojang");
  return pinned_json_file(ctx, version_folder / (release + ".json"), resolved->url, sha1_expected(pin->sha1));
}

Result<DownloadTask> client_jar_task(const InstallContext& ctx, const json& description, const fs::path& folder,
                                     const std::string& id) {
  const json* client = description.contains("downloads") && description["downloads"].is_object() &&
                               description["downloads"].contains("client")
                           ? &description["downloads"]["client"]
                           : nullptr;
  if (client == nullptr) return fail("version JSON без client.jar");
  auto resolved = resolve_download_url(json_str(*client, "url").value_or(""), ctx.api_base);
  if (!resolved) return fail(resolved.error());
  if (!resolved->official) return fail("client.jar дозволено брати лише з Mojang");
  auto sha1 = json_nonempty_str(*client, "sha1");
  if (!sha1) return fail("client.jar без хешу");
  return DownloadTask{json_unsigned(*client, "size"), resolved->url, folder / (id + ".jar"),
                      sha1_expected(*sha1),           std::nullopt,  true};
}

const json* artifact_of(const json& library) {
  if (!library.is_object() || !library.contains("downloads")) return nullptr;
  const json& downloads = library["downloads"];
  if (!downloads.is_object() || !downloads.contains("artifact")) return nullptr;
  return &downloads["artifact"];
}

// Adds each admitted library's task (one per destination) and its path.
Result<> add_library_tasks(const InstallContext& ctx, const json& description, const LibraryPins& pins,
                           std::vector<DownloadTask>& tasks, std::vector<fs::path>& paths) {
  if (!description.contains("libraries") || !description["libraries"].is_array()) return {};
  std::set<fs::path> queued;
  for (const json& library : description["libraries"]) {
    const json* rules = library.is_object() && library.contains("rules") ? &library["rules"] : nullptr;
    if (!rules_allow(rules)) continue;
    const json* artifact = artifact_of(library);
    if (artifact == nullptr) continue;
    auto item = library_item(ctx.api_base, json_nonempty_str(library, "name").value_or(""), *artifact, pins);
    if (!item) return fail(item.error());
    if (!*item) continue;
    paths.push_back((*item)->dest);
    if (queued.insert((*item)->dest).second) tasks.push_back(std::move(**item));
  }
  return {};
}

struct AssetIndex {
  std::string id;
  json document;
};

Result<AssetIndex> asset_index(const InstallContext& ctx, const json& description) {
  if (!description.contains("assetIndex")) return fail("version JSON без assetIndex");
  const json& entry = description["assetIndex"];
  auto id = json_nonempty_str(entry, "id");
  if (!id) return fail("assetIndex без id");
  auto resolved = resolve_download_url(json_str(entry, "url").value_or(""), ctx.api_base);
  if (!resolved) return fail(resolved.error());
  if (!resolved->official) return fail("Ресурси гри дозволено брати лише з Mojang");
  auto checked = safe_join_name(assets_dir() / "indexes", *id);
  if (!checked) return fail(checked.error());
  const fs::path file = assets_dir() / "indexes" / (*id + ".json");
  auto sha1 = json_nonempty_str(entry, "sha1");
  if (!sha1) return fail("assetIndex без хешу");
  auto document = pinned_json_file(ctx, file, resolved->url, sha1_expected(*sha1));
  if (!document) return fail(document.error());
  return AssetIndex{*id, std::move(*document)};
}

// One task per distinct object hash, copied from the local store when there is one.
std::vector<DownloadTask> asset_tasks(const json& index, const std::optional<fs::path>& store) {
  std::vector<DownloadTask> tasks;
  if (!index.is_object() || !index.contains("objects") || !index["objects"].is_object()) return tasks;
  const fs::path objects = assets_dir() / "objects";
  std::set<std::string, std::less<>> taken;
  for (const auto& [name, object] : index["objects"].items()) {
    auto hash = json_nonempty_str(object, "hash");
    if (!hash || !valid_sha1_hex(*hash) || !taken.insert(*hash).second) continue;
    std::optional<fs::path> local;
    if (store) local = asset_object_path(*store, *hash);
    tasks.push_back(DownloadTask{json_unsigned(object, "size"),
                                 fill("https://{}/{}/{}", {kAssetHost, hash->substr(0, 2), *hash}),
                                 asset_object_path(objects, *hash), sha1_expected(*hash), std::move(local), true});
  }
  return tasks;
}

}  // namespace

std::optional<VersionJsonPin> builtin_version_pin(std::string_view release) {
  for (const auto& pin : kBuiltinPins)
    if (pin.release == release)
      return VersionJsonPin{fill("https://{}/v1/packages/{}/{}.json", {kVersionMetaHost, pin.sha1, pin.release}),
                            std::string(pin.sha1)};
  return std::nullopt;
}

fs::path asset_object_path(const fs::path& folder, std::string_view hash) {
  return folder / std::string(hash.substr(0, 2)) / std::string(hash);
}

std::optional<fs::path> official_assets_objects_dir() {
  auto launcher = platform::official_launcher_dir();
  if (!launcher) return std::nullopt;
  const fs::path objects = *launcher / "assets" / "objects";
  std::error_code ec;
  if (!fs::is_directory(objects, ec)) return std::nullopt;
  return objects;
}

Result<VanillaInstall> install_vanilla(const InstallContext& ctx, const PackManifest& manifest) {
  auto release = manifest_game_version(manifest);
  if (!release) return fail("У маніфесті немає версії Minecraft");
  ctx.progress(stage::kGame, "Перевірка Minecraft " + *release, 0, 0, 0, 0);
  auto version_folder = safe_join_name(versions_dir(), *release);
  if (!version_folder) return fail(version_folder.error());

  auto description = version_description(ctx, manifest, *release, *version_folder);
  if (!description) return fail(description.error());
  const std::string id = json_nonempty_str(*description, "id").value_or(*release);
  if (auto checked = safe_join_name(*version_folder, id); !checked) return fail(checked.error());

  const LibraryPins pins = pinned_pack_libraries(manifest);
  auto jar = client_jar_task(ctx, *description, *version_folder, id);
  if (!jar) return fail(jar.error());
  VanillaInstall install{id, jar->dest, {}, {}, {}};
  std::vector<DownloadTask> tasks{std::move(*jar)};
  if (auto added = add_library_tasks(ctx, *description, pins, tasks, install.library_paths); !added)
    return fail(added.error());
  if (auto cancelled = check_cancelled(ctx); !cancelled) return fail(cancelled.error());
  if (auto done = download_stage(ctx, stage::kGame, kGameFilesLabel, std::move(tasks)); !done)
    return fail(done.error());

  auto index = asset_index(ctx, *description);
  if (!index) return fail(index.error());
  auto assets = asset_tasks(index->document, official_assets_objects_dir());
  if (auto cancelled = check_cancelled(ctx); !cancelled) return fail(cancelled.error());
  if (auto done = download_stage(ctx, stage::kGame, kAssetsLabel, std::move(assets)); !done) return fail(done.error());

  install.asset_index_id = index->id;
  install.version_description = std::move(*description);
  return install;
}

}  // namespace quorvane
