/*
 * Finds or installs a Java of the major version a manifest asks for and returns the path of its
 * program. ensure_java tries its sources in order: the path from the settings, the runtime
 * unpacked earlier in the data folder, a download described by the manifest or the index, and last
 * the system's Java. A Java is judged by what it prints when run with "-version", not by the name
 * of its folder. A failed download does not end the search, but its reason is kept for the final
 * error.
 */
#include "install/java_runtime.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "config/service_addresses.hpp"
#include "install/archive.hpp"
#include "install/library_items.hpp"
#include "platform/os.hpp"
#include "platform/os_error.hpp"
#include "platform/process.hpp"
#include "util/env.hpp"
#include "util/json.hpp"
#include "util/paths.hpp"
#include "util/source_policy.hpp"
#include "util/text.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

bool path_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

std::optional<fs::path> java_in_bin(const fs::path& folder) {
  for (const char* name : {platform::kJavaExecutable, platform::kJavaConsoleExecutable})
    if (path_exists(folder / "bin" / name)) return folder / "bin" / name;
  return std::nullopt;
}

// The readable entries of a folder, in the order the system lists them.
std::vector<fs::directory_entry> folder_entries(const fs::path& folder) {
  std::vector<fs::directory_entry> entries;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) entries.push_back(*it);
  return entries;
}

// A Java that cannot be run gives no version, and an empty optional does not equal major, so it is
// passed over like one of another version.
std::optional<fs::path> java_of_version(const fs::path& folder, std::uint32_t major) {
  auto java = find_java(folder);
  if (java && java_major_version(*java) == major) return java;
  return std::nullopt;
}

// JAVA_HOME, then every entry of the system's Java folders (last name first), then the
// program search of the system.
std::optional<fs::path> search_system_java(std::uint32_t major) {
  if (auto home = env_text("JAVA_HOME"); home && !home->empty())
    if (auto java = java_of_version(*home, major)) return java;
  for (const fs::path& dir : platform::system_java_dirs()) {
    std::vector<std::string> candidates;
    for (const auto& entry : folder_entries(dir)) candidates.push_back(entry.path().string());
    // The order is by text, not by number: "java-8" comes before "java-17". It decides only which
    // of several matching Javas is taken, as the version of each candidate is still checked.
    std::sort(candidates.begin(), candidates.end(), std::greater<>());
    for (const auto& candidate : candidates)
      if (auto java = java_of_version(candidate, major)) return java;
  }
  // The console program is asked for the version, but the result is the bare name of
  // kJavaExecutable, not a full path.
  if (java_major_version(platform::kJavaConsoleExecutable) == major) return fs::path(platform::kJavaExecutable);
  return std::nullopt;
}

// This platform's JavaDescriptor in the runtime index on the content host; none on any failure.
std::optional<Json> fetch_index_descriptor(const InstallContext& ctx, std::uint32_t major) {
  const std::string address =
      fill("{}/launcher/runtime/java-{}/index.json", {cdn_base(ctx.api_base), std::to_string(major)});
  auto resolved = resolve_download_url(address, ctx.api_base);
  if (!resolved || resolved->official) return std::nullopt;
  auto response = ctx.client.get(resolved->url);
  if (!response || response->status() < 200 || response->status() > 299) return std::nullopt;
  auto body = response->read_all(kJsonAnswerLimit);
  if (!body) return std::nullopt;
  auto index = parse_json(*body);
  if (!index || !index->is_object() || !index->contains(platform::kPlatformKey)) return std::nullopt;
  return (*index)[platform::kPlatformKey];
}

std::optional<std::string> descriptor_address(const Json& descriptor, std::string_view api_base) {
  if (auto url = json_nonempty_str(descriptor, "url")) return url;
  auto file = json_nonempty_str(descriptor, "file");
  if (!file) return std::nullopt;
  // Leading slashes are dropped to keep the join at one: "/runtime/a.zip" ends up as
  // "/launcher/runtime/a.zip" after the host. For a text of slashes only, min turns npos into the
  // size and the rest is empty.
  const std::size_t start = std::min(file->find_first_not_of('/'), file->size());
  return fill("{}/launcher/{}", {cdn_base(api_base), std::string_view(*file).substr(start)});
}

// A kind named in the descriptor is returned as it stands; install_runtime refuses the ones it
// cannot unpack.
std::string archive_kind(const Json& descriptor, std::string_view address) {
  if (auto kind = json_nonempty_str(descriptor, "archive")) return *kind;
  return address.ends_with(".tar.gz") ? "tar.gz" : "zip";
}

// The runtime is unpacked beside its folder and moved into place once whole: a half-unpacked
// runtime whose java still starts would pass as the own runtime next time, and a launcher that
// ends halfway through cannot clean up after itself.
fs::path unpack_folder_for(const fs::path& folder) {
  return folder.parent_path() / ("." + folder.filename().string() + ".unpacking");
}

Result<> unpack_runtime(const fs::path& archive, const std::string& kind, const fs::path& folder) {
  std::error_code ignored;
  // rename cannot replace a folder that still has files in it, so the old runtime goes first. It
  // is not brought back when the unpacking then fails.
  fs::remove_all(folder, ignored);
  const fs::path unpacking = unpack_folder_for(folder);
  fs::remove_all(unpacking, ignored);  // what an unpack that never ended left behind
  std::error_code ec;
  fs::create_directories(unpacking, ec);
  if (ec) return fail(os_error_text(ec));
  // install_runtime lets through only "zip", "tgz" and "tar.gz", and the last two are the same
  // format.
  auto unpacked = kind == "zip" ? extract_zip(archive, unpacking) : extract_tar_gz(archive, unpacking);
  if (unpacked) {
    fs::rename(unpacking, folder, ec);
    if (ec) unpacked = fail(os_error_text(ec));
  }
  if (!unpacked) {
    fs::remove_all(unpacking, ignored);
    return unpacked;
  }
  // The archive is deleted only once the runtime is in place; after a failure it stays on disk.
  fs::remove(archive, ignored);
  return {};
}

// Downloads, verifies and unpacks the runtime a JavaDescriptor names; the failure is the reason
// shown when the system has no suitable Java either.
Result<fs::path> install_runtime(const InstallContext& ctx, const Json& descriptor, std::uint32_t major) {
  const std::string n = std::to_string(major);
  // Exactly 64 hexadecimal digits, taken lower-cased.
  const auto sha256 = json_str(descriptor, "sha256");
  const auto expected = sha256 ? pick_hash(*sha256, std::nullopt) : std::nullopt;
  // Without a digest nothing is downloaded, since the archive holds a program that is run further
  // down.
  if (!expected) return fail("в індексі Java немає SHA-256");
  auto address = descriptor_address(descriptor, ctx.api_base);
  if (!address) return fail("в індексі Java немає адреси");
  auto resolved = resolve_download_url(*address, ctx.api_base);
  if (!resolved) return fail(resolved.error());
  // Official addresses end here, which is why the task below has its official flag set to false.
  if (resolved->official) return fail("Java дозволено брати лише з серверів Quorvane");
  const std::string kind = archive_kind(descriptor, *address);
  if (kind != "zip" && kind != "tgz" && kind != "tar.gz") return fail("невідомий формат архіву Java: " + kind);

  const fs::path runtime_root = data_dir() / "runtime";
  const fs::path archive = runtime_root / fill("java-{}-{}.{}", {n, platform::kPlatformKey, kind});
  std::error_code ec;
  fs::create_directories(runtime_root, ec);
  std::vector<DownloadTask> tasks{
      DownloadTask{json_unsigned(descriptor, "size"), resolved->url, archive, *expected, std::nullopt, false}};
  auto downloaded = download_stage(ctx, stage::kJava, "Завантаження Java " + n, std::move(tasks));
  if (!downloaded) return fail(downloaded.error());

  ctx.progress(stage::kJava, "Розпакування Java " + n, 0, 0, 0, 0);
  const fs::path folder = own_runtime_dir(major);
  if (auto unpacked = unpack_runtime(archive, kind, folder); !unpacked) return fail(unpacked.error());
  auto java = find_java(folder);
  if (!java) return fail("архів Java розпаковано, але java не знайдено");
  // The new Java must run and report the right version before it is returned. When it is refused
  // its folder stays, but ensure_java checks the version again next time and does not take it for
  // a usable runtime.
  auto version = java_major_version(*java);
  if (!version) return fail("розпакована Java не запускається");
  if (*version != major) return fail(fill("у архіві Java {}, а потрібна {}", {std::to_string(*version), n}));
  return *java;
}

Result<fs::path> settings_java(std::string_view path_text, std::uint32_t major) {
  const fs::path path(path_text);
  if (!path_exists(path)) return fail("Файл Java з налаштувань не знайдено.");
  auto version = java_major_version(path);
  if (!version) return fail("Вказаний у налаштуваннях файл не є Java.");
  if (*version != major)
    return fail(fill("Вказана в налаштуваннях Java має версію {}, а потрібна {}.",
                     {std::to_string(*version), std::to_string(major)}));
  return path;
}

std::optional<std::uint32_t> leading_number(std::string_view text) {
  std::uint64_t value = 0;
  std::size_t digits = 0;
  for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9'; ++digits) {
    value = value * 10 + static_cast<std::uint64_t>(text[digits] - '0');
    // Checked after each digit: value is at most 4294967295 before the next one, so ten times that
    // plus nine still fits in 64 bits.
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  if (digits == 0) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

}  // namespace

fs::path own_runtime_dir(std::uint32_t major) { return data_dir() / "runtime" / ("java-" + std::to_string(major)); }

// The first marker in the text decides: version "17.0.2" gives 17, and version "1.8.0_292" gives
// 8.
std::optional<std::uint32_t> java_major_from_output(std::string_view text) {
  static constexpr std::string_view kMarker = "version \"";
  const std::size_t at = text.find(kMarker);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view rest = text.substr(at + kMarker.size());
  auto major = leading_number(rest);
  // Releases before 9 report "1.N".
  if (major == 1u && rest.size() > 2 && rest[1] == '.')
    if (auto legacy = leading_number(rest.substr(2))) return legacy;
  return major;
}

std::optional<std::uint32_t> java_major_version(const fs::path& path) {
  fs::path program = path;
  // Where the platform has a separate console program, the one in the same folder is run in place
  // of kJavaExecutable. A path with another file name is run as it is.
  if (std::string_view(platform::kJavaExecutable) != platform::kJavaConsoleExecutable &&
      path.filename() == platform::kJavaExecutable)
    program = path.parent_path() / platform::kJavaConsoleExecutable;
  auto run = platform::run_captured(program, {"-version"});
  if (!run) return std::nullopt;
  // java writes its version to stderr, so that text comes first and its marker is found before one
  // in stdout.
  return java_major_from_output(run->stderr_text + run->stdout_text);
}

// Looks in the folder and one level below it, as an archive may unpack to a single top folder:
// "java-17/jdk-17.0.2/bin" is found from "java-17", anything deeper is not. Among several
// subfolders the system's listing order decides.
std::optional<fs::path> find_java(const fs::path& folder) {
  if (auto java = java_in_bin(folder)) return java;
  for (const auto& entry : folder_entries(folder)) {
    std::error_code ec;
    if (!entry.is_directory(ec)) continue;
    if (auto java = java_in_bin(entry.path())) return java;
  }
  return std::nullopt;
}

Result<fs::path> ensure_java(const InstallContext& ctx, const PackManifest& manifest, std::string_view java_path) {
  const std::uint32_t major = manifest_java_version(manifest);
  const std::string n = std::to_string(major);
  ctx.progress(stage::kJava, "Перевірка Java " + n, 0, 0, 0, 0);

  const std::string chosen = trim(java_path);
  // A path from the settings is final: when it fails, no other Java is tried. A blank text or
  // "default" means that none was chosen.
  if (!chosen.empty() && java_path != "default") return settings_java(chosen, major);

  if (auto own = java_of_version(own_runtime_dir(major), major)) return *own;

  std::optional<Json> descriptor;
  // A descriptor in the manifest takes the place of the index, which is not asked even when
  // installing from that descriptor fails.
  if (const Json* pinned = manifest_java_descriptor(manifest))
    descriptor = *pinned;
  else
    descriptor = fetch_index_descriptor(ctx, major);

  std::optional<std::string> attempt_failure;
  if (descriptor) {
    auto installed = install_runtime(ctx, *descriptor, major);
    if (installed) return *installed;
    attempt_failure = installed.error();
  }
  if (auto system = search_system_java(major)) return *system;
  // A recorded failure means that a descriptor was found, so its reason is shown. Without one
  // there was nothing to install from, and the text below is used.
  if (attempt_failure) return fail(fill("Не вдалося встановити Java {}: {}", {n, *attempt_failure}));
  return fail(
      fill("Java {} не знайдено, а сервер Quorvane зараз недоступний. Перевірте інтернет або вкажіть шлях "
           "до Java {} у налаштуваннях.",
           {n, n}));
}

}  // namespace quorvane
