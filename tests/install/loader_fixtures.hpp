// Fixtures of the loader and pack tests: ZIP archives written with libzip, the processor jar
// compiled from tests/fixtures/java with the machine's javac (once per source text), a NeoForge
// installer served from the fake API's content host, and a recorder of progress reports.
#pragma once

#include <zip.h>

#include <unistd.h>
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "install/install_context.hpp"
#include "platform/process.hpp"
#include "support/fake_api.hpp"
#include "support/progress_log.hpp"
#include "support/temp_dir.hpp"
#include "util/digest.hpp"
#include "util/http.hpp"
#include "util/json.hpp"
#include "util/progress.hpp"

namespace quorvane::test {

using ZipEntries = std::vector<std::pair<std::string, std::string>>;

inline void write_zip(const std::filesystem::path& path, const ZipEntries& entries) {
  std::filesystem::create_directories(path.parent_path());
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw std::runtime_error("cannot create " + path.string());
  for (const auto& [name, bytes] : entries) {
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    if (source == nullptr || zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE) < 0) {
      zip_source_free(source);
      zip_discard(archive);
      throw std::runtime_error("cannot add " + name);
    }
  }
  if (zip_close(archive) != 0) throw std::runtime_error("cannot write " + path.string());
}

// The compiled fixture class, cached in the build tree by the digest of its source.
inline std::string processor_class_bytes() {
  const std::filesystem::path source = std::filesystem::path(QUORVANE_FIXTURES_DIR) / "java" / "Processor.java";
  const std::string text = read_file(source);
  const auto cache = std::filesystem::path(QUORVANE_TEST_WORK_DIR) / "processor-class" /
                     hash_bytes(text, HashKind::Sha256).substr(0, 16);
  const auto compiled = cache / "Processor.class";
  if (!std::filesystem::is_regular_file(compiled)) {
    const auto scratch = cache.string() + ".tmp-" + std::to_string(::getpid());
    std::filesystem::create_directories(scratch);
    auto run = platform::run_captured("javac", {"-d", scratch, source.string()});
    if (!run || run->status.code != 0) throw std::runtime_error("javac failed: " + (run ? run->stderr_text : ""));
    std::error_code ec;
    std::filesystem::rename(scratch, cache, ec);  // another test program may have won the race
    std::filesystem::remove_all(scratch, ec);
  }
  return read_file(compiled);
}

inline void write_processor_jar(const std::filesystem::path& path, bool with_main_class = true) {
  const std::string manifest =
      with_main_class ? "Manifest-Version: 1.0\r\nMain-Class:  Processor \r\n\r\n" : "Manifest-Version: 1.0\r\n\r\n";
  write_zip(path, {{"META-INF/MANIFEST.MF", manifest}, {"Processor.class", processor_class_bytes()}});
}

// A library entry as NeoForge's documents write it, its artifact on NeoForge's Maven (which the
// launcher takes from our content host's mirror).
inline nlohmann::json artifact_library(const std::string& name, const std::string& path, const std::string& bytes,
                                       bool with_url = true) {
  nlohmann::json artifact = {{"path", path}, {"sha1", hash_bytes(bytes, HashKind::Sha1)}, {"size", bytes.size()}};
  if (with_url) artifact["url"] = "https://maven.neoforged.net/releases/" + path;
  return {{"name", name}, {"downloads", {{"artifact", artifact}}}};
}

// A NeoForge installer of a made-up version: the loader description with one library, and an
// install profile whose one client processor (the fixture processor jar, itself a profile
// library) copies the vanilla client jar to the patched client output. Tests edit the documents
// and add libraries before serving it.
struct NeoForgeFixture {
  std::string version = "21.1.999";
  nlohmann::json description;
  nlohmann::json profile;
  std::map<std::string, std::string> served;  // library path -> bytes on the content host

  static constexpr const char* kMainClass = "cpw.mods.bootstraplauncher.BootstrapLauncher";
  static constexpr const char* kLibraryPath = "com/example/lib/1/lib-1.jar";
  static constexpr const char* kProcessorPath = "com/example/proc/1.0/proc-1.0.jar";

  // scratch: where the processor jar is built.
  explicit NeoForgeFixture(const std::filesystem::path& scratch) {
    write_processor_jar(scratch / "proc.jar");
    const std::string processor = read_file(scratch / "proc.jar");
    served[kLibraryPath] = "lib one";
    served[kProcessorPath] = processor;
    description = {
        {"id", "neoforge-" + version},
        {"mainClass", kMainClass},
        {"libraries", {artifact_library("com.example:lib:1", kLibraryPath, "lib one")}},
    };
    profile = {
        {"libraries", {artifact_library("com.example:proc:1.0", kProcessorPath, processor)}},
        {"data", {{"PATCHED", {{"client", "[net.neoforged:minecraft-client-patched:" + version + "]"}}}}},
        {"processors",
         {{{"jar", "com.example:proc:1.0"},
           {"sides", {"client"}},
           {"args", {"--task", "copy", "--input", "{MINECRAFT_JAR}", "--output", "{PATCHED}"}}}}},
    };
  }

  // A library on the loader's classpath, served from the content host.
  void add_library(const std::string& name, const std::string& path, const std::string& bytes) {
    description["libraries"].push_back(artifact_library(name, path, bytes));
    served[path] = bytes;
  }

  // The installer's request path on the fake API's content host.
  std::string installer_target() const {
    return "/cdn/launcher/libraries/net/neoforged/neoforge/" + version + "/neoforge-" + version + "-installer.jar";
  }
  // The patched client under the data directory's libraries, made by the processor.
  std::filesystem::path patched_client(const std::filesystem::path& data_dir) const {
    return data_dir / "libraries/net/neoforged/minecraft-client-patched" / version /
           ("minecraft-client-patched-" + version + ".jar");
  }

  // Writes the installer with these entries (both documents when none are given) into scratch,
  // serves it and the libraries, and answers the installer's SHA-256.
  std::string serve(FakeApi& api, const std::filesystem::path& scratch, const ZipEntries& entries = {}) const {
    const auto file = scratch / "installer.jar";
    write_zip(file, entries.empty() ? ZipEntries{{"version.json", quorvane::json_text(description)},
                                                 {"install_profile.json", quorvane::json_text(profile)}}
                                    : entries);
    const std::string bytes = read_file(file);
    api.reply("GET", installer_target(), FakeReply::text(200, bytes, "application/java-archive"));
    for (const auto& [path, content] : served)
      api.reply("GET", "/cdn/launcher/libraries/" + path, FakeReply::text(200, content, "application/java-archive"));
    return hash_bytes(bytes, HashKind::Sha256);
  }

  // A build manifest that pins the installer by this digest.
  static nlohmann::json pinned_manifest(const std::string& digest) {
    return {{"loaderInstaller", {{"sha256", digest}}}};
  }
};

// A temporary data directory and an install context against the fake API, which also serves
// the content host ("/cdn"); the content host override is cleared.
struct FakeApiInstall {
  TempDir home;
  ScopedEnv home_env{"QUORVANE_HOME", home.path().string()};
  ScopedEnv cdn_env{"QUORVANE_CDN", std::nullopt};
  FakeApi api;
  std::atomic<bool> cancel{false};
  ProgressLog progress_log;
  StageProgress progress = progress_log.callback();
  HttpClientPtr client = *build_http_client(api.base_url(), 900);
  InstallContext ctx{api.base_url(), *client, cancel, progress};
};

}  // namespace quorvane::test
