/*
 * Installs the loader in a fixed order: find and fetch the pinned installer jar, read its two JSON
 * documents, download the libraries of both, write the version folder with its game jar, then run
 * the processors. Each step uses files that an earlier one put on disk, so the order matters.
 * LibraryCollector gathers the downloads of both documents into one batch, but takes the classpath
 * from the description alone. The first failure ends the install and its text is passed up.
 */
#include "install/neoforge.hpp"

#include <array>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "config/service_addresses.hpp"
#include "download/download.hpp"
#include "install/library_items.hpp"
#include "install/neoforge_processors.hpp"
#include "util/digest.hpp"
#include "util/file_io.hpp"
#include "util/json.hpp"
#include "util/paths.hpp"
#include "util/source_policy.hpp"
#include "util/text.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// Consulted only when the manifest gives no digest. The count must match the rows: a spare row
// would hold two empty texts and so would match a build without a version.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kInstallerPins = {{
    {"21.1.248", "68eeab77059ba53df1812f1afa5bf530ab2566a3cdcd5f924aa6e71be42e410c"},
    {"21.1.249", "d88b448eab73cd65bdf1720844a4828262de30a15fc71bd04dd81acc61c5399a"},
    {"21.1.265", "a547ccc30a80a675d1c61d04b55d10c45c39a86971e09731482c50a24399d1a2"},
}};

struct Installer {
  fs::path file;
  std::string relative;  // under the libraries folder
  std::string digest;    // as the manifest or the pin table gives it
};

// A build without "loaderVersion" asks for the empty version: not an unsafe name, only one that
// no built-in pin names, so such a build installs only from an installer its manifest pins.
Result<Installer> locate_installer(const PackManifest& manifest, std::string_view version) {
  // The manifest's digest takes precedence over the built-in table, even for a version the table
  // knows.
  std::optional<std::string> digest = manifest_loader_installer(manifest).sha256;
  if (!digest)
    if (auto pinned = pinned_installer_sha256(version)) digest = std::string(*pinned);
  if (!digest) return fail("Маніфест не закріплює інсталятор NeoForge " + std::string(version) + " (SHA-256)");
  // Only the check matters here and the joined path is dropped. The version becomes both a folder
  // name and part of a file name below, so it has to be a plain name.
  if (!version.empty())
    if (auto checked = safe_join_name(libraries_dir(), version); !checked) return fail(checked.error());
  // The dereference holds for every version, even an empty one, because the two colons before it
  // already give the three parts maven_path needs. Version 21.1.248 gives
  // "net/neoforged/neoforge/21.1.248/neoforge-21.1.248-installer.jar".
  const std::string relative = *maven_path("net.neoforged:neoforge:" + std::string(version) + ":installer");
  auto file = safe_join(libraries_dir(), relative);
  if (!file) return fail(file.error());
  return Installer{*file, relative, *digest};
}

Result<> fetch_installer(const InstallContext& ctx, const PackManifest& manifest, const Installer& installer) {
  const std::string raw = manifest_loader_installer(manifest).url.value_or(cdn_base(ctx.api_base) +
                                                                           "/launcher/libraries/" + installer.relative);
  auto resolved = resolve_download_url(raw, ctx.api_base);
  if (!resolved) return fail(resolved.error());
  // The reverse of the vendor library rule: an official address is refused, even when the manifest
  // itself names it.
  if (resolved->official) return fail("NeoForge дозволено брати лише з нашого API");
  // The digest is normalised only for this comparison. The Installer keeps the text as given, and
  // that form later goes into the stamp.
  DownloadTask task{std::nullopt,   resolved->url,
                    installer.file, ExpectedHash{to_lower_ascii(trim(installer.digest)), HashKind::Sha256},
                    std::nullopt,   false};
  auto batch = download_stage(ctx, stage::kLoader, "Інсталятор NeoForge", {task});
  if (!batch) return fail(batch.error());
  return {};
}

Result<Json> read_installer_json(const fs::path& installer, std::string_view entry) {
  auto bytes = read_zip_entry_text(installer, entry);
  if (!bytes) return fail(bytes.error());
  return read_json(*bytes);
}

// Points into the given object, so the result is valid only while that document lives and is
// unchanged.
const Json* object_member(const Json& object, const char* key) {
  auto member = object.find(key);
  return member != object.end() && member->is_object() ? &*member : nullptr;
}

// Collects the download batch of both documents and the description's classpath.
struct LibraryCollector {
  const InstallContext& ctx;
  const LibraryPins pins;
  std::vector<fs::path> library_paths;
  std::vector<DownloadTask> batch;
  // Shared by both documents, so a path listed in each is downloaded once. It does not filter
  // library_paths.
  std::set<std::string> queued_paths;

  // Adds one library. Entries that are not objects, are ruled out or have no artifact path are
  // skipped without an error; an unsafe path or a refused source fails the install.
  Result<> add(const Json& library, bool on_classpath) {
    if (!library.is_object()) return {};
    auto rules = library.find("rules");
    if (!rules_allow(rules != library.end() ? &*rules : nullptr)) return {};
    const Json* downloads = object_member(library, "downloads");
    const Json* artifact = downloads ? object_member(*downloads, "artifact") : nullptr;
    if (artifact == nullptr) return {};
    const auto path = json_nonempty_str(*artifact, "path");
    if (!path) return {};
    if (on_classpath) {
      auto joined = safe_join(libraries_dir(), *path);
      if (!joined) return fail(joined.error());
      library_paths.push_back(*joined);
    }
    // An artifact without a "url" stays on the classpath but is not queued. The url test comes
    // first, so such an entry does not reserve its path and a later one with a url can still queue
    // it.
    if (!json_nonempty_str(*artifact, "url") || !queued_paths.insert(*path).second) return {};
    auto item = library_item(ctx.api_base, json_nonempty_str(library, "name").value_or(""), *artifact, pins);
    if (!item) return fail(item.error());
    if (*item) batch.push_back(std::move(**item));
    return {};
  }
};

Result<> place_game_jar(const fs::path& client_jar, const fs::path& game_jar) {
  const auto wanted = hash_file(client_jar, HashKind::Sha1);
  const auto present = hash_file(game_jar, HashKind::Sha1);
  // Equal content leaves the present jar untouched; a differing one is overwritten. The folder
  // must already exist, since copy_file does not create it.
  if (wanted == present) return {};
  std::error_code ec;
  fs::copy_file(client_jar, game_jar, fs::copy_options::overwrite_existing, ec);
  if (ec) return fail(install_io_error_text(ec));
  return {};
}

Result<fs::path> write_version_folder(const Json& description, const std::string& id) {
  // The id comes from the installer's document and names both a folder and files, so it is checked
  // before anything is created.
  auto folder = safe_join_name(versions_dir(), id);
  if (!folder) return fail(folder.error());
  std::error_code ec;
  fs::create_directories(*folder, ec);
  if (ec) return fail(install_io_error_text(ec));
  if (auto written = replace_file(*folder / (id + ".json"), json_text(description, 2)); !written)
    return fail(written.error());
  return *folder;
}

}  // namespace

std::optional<std::string_view> pinned_installer_sha256(std::string_view version) {
  for (const auto& [pinned_version, digest] : kInstallerPins)
    if (pinned_version == version) return digest;
  return std::nullopt;
}

Result<LoaderInstall> install_neoforge(const InstallContext& ctx, const PackManifest& manifest,
                                       std::string_view version, const VanillaInstall& vanilla, const fs::path& java) {
  ctx.progress(stage::kLoader, "Перевірка NeoForge " + std::string(version), 0, 0, 0, 0);
  auto installer = locate_installer(manifest, version);
  if (!installer) return fail(installer.error());
  if (auto fetched = fetch_installer(ctx, manifest, *installer); !fetched) return fail(fetched.error());
  auto description = read_installer_json(installer->file, "version.json");
  if (!description) return fail(description.error());
  auto profile = read_installer_json(installer->file, "install_profile.json");
  if (!profile) return fail(profile.error());
  const std::string id = json_nonempty_str(*description, "id").value_or("neoforge");

  LibraryCollector libraries{ctx, pinned_pack_libraries(manifest), {}, {}, {}};
  // The description goes first and its order becomes the classpath order. The profile's libraries
  // are fetched too, but stay off the game's classpath.
  for (const auto& library : json_array_member(*description, "libraries"))
    if (auto added = libraries.add(library, true); !added) return fail(added.error());
  for (const auto& library : json_array_member(*profile, "libraries"))
    if (auto added = libraries.add(library, false); !added) return fail(added.error());
  if (auto live = check_cancelled(ctx); !live) return fail(live.error());
  // Only the batch is moved out; library_paths stays in the collector for the result. The
  // processors take their jars from the libraries folder, so this must finish before they run.
  if (auto fetched = download_stage(ctx, stage::kLoader, "Бібліотеки NeoForge", std::move(libraries.batch)); !fetched)
    return fail(fetched.error());

  auto folder = write_version_folder(*description, id);
  if (!folder) return fail(folder.error());
  const fs::path game_jar = *folder / (id + ".jar");
  if (auto placed = place_game_jar(vanilla.client_jar, game_jar); !placed) return fail(placed.error());
  // Comes after the version folder is written, because the stamp of a finished run is kept there.
  if (auto ran = run_neoforge_processors(ctx, installer->file, installer->digest, *profile, vanilla, java, *folder);
      !ran)
    return fail(ran.error());
  return LoaderInstall{std::move(libraries.library_paths), game_jar, std::move(*description)};
}

}  // namespace quorvane
