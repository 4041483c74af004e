#include "update/update.hpp"

#include "download/download.hpp"
#include "util/build_info.hpp"
#include "util/paths.hpp"

namespace quorvane {
namespace {

constexpr std::uint64_t kUpdateTimeoutSecs = 900;

std::string file_name_of(const std::string& url) {
  const auto slash = url.rfind('/');
  return slash == std::string::npos ? url : url.substr(slash + 1);
}

std::string manifest_version(const nlohmann::json& manifest) {
  if (!manifest.is_object()) return {};
  const auto it = manifest.find("version");
  return it != manifest.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

nlohmann::json update_info_json(const UpdateInfo& info) {
  return {{"current", info.current},
          {"latest", info.latest},
          {"available", info.available},
          {"automatic", info.automatic},
          {"manualNote", info.manual_note ? nlohmann::json(*info.manual_note) : nlohmann::json(nullptr)}};
}

nlohmann::json update_progress_json(const UpdateProgress& p) {
  return {{"done", p.done}, {"total", p.total}, {"bytes", p.bytes}, {"bytesTotal", p.bytes_total}};
}

Result<UpdateInfo> query_update(std::string_view api_base) {
  auto manifest = fetch_update_manifest(api_base);
  if (!manifest) return fail(manifest.error());
  UpdateInfo info;
  info.current = kVersion;
  info.latest = manifest_version(manifest->json);
  info.available = compare_versions(info.latest, kVersion) > 0;
  auto release = parse_update_release(manifest->url, manifest->json);
  if (!release) {
    info.manual_note = release.error();
    return info;
  }
  if (auto address = checked_update_address(release->url, api_base); !address) return fail(address.error());
  info.automatic = true;
  return info;
}

Result<std::filesystem::path> download_update(std::string_view api_base, const std::atomic<bool>& cancel,
                                              const DownloadProgress& progress) {
  auto manifest = fetch_update_manifest(api_base);
  if (!manifest) return fail(manifest.error());
  auto release = parse_update_release(manifest->url, manifest->json);
  if (!release) return fail(release.error());
  auto address = checked_update_address(release->url, api_base);
  if (!address) return fail(address.error());
  auto client = build_http_client(api_base, kUpdateTimeoutSecs);
  if (!client) return fail(client.error());
  (*client)->require_https();  // every redirect hop of the file too
  (*client)->cancel_with(cancel);

  const auto dest = data_dir() / "updates" / sanitize_name(release->version) / sanitize_name(file_name_of(*address));
  DownloadTask task{std::nullopt, *address, dest, {release->sha256, HashKind::Sha256}, std::nullopt, false};
  auto summary = download_all(**client, {task}, 1, cancel, progress);
  if (!summary) return fail(summary.error());
  return dest;
}

DownloadProgress emit_update_progress(EventSink& sink) {
  return [&sink](std::uint64_t done, std::uint64_t total, std::uint64_t bytes, std::uint64_t bytes_total) {
    sink.emit("update-progress", update_progress_json({done, total, bytes, bytes_total}));
  };
}

}  // namespace quorvane
