// Vanilla game files against a loopback TLS server answering under the vendor's and the
// maker's real host names, with a small release made by each test.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <set>

#include "install/vanilla.hpp"
#include "support/loopback_server.hpp"
#include "support/progress_log.hpp"
#include "support/temp_dir.hpp"
#include "util/digest.hpp"
#include "util/json.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string sha1_of(std::string_view bytes) { return hash_bytes(bytes, HashKind::Sha1); }

// Files served by host and path; anything else is a 404.
class GameHosts {
 public:
  GameHosts() {
    server_.http().Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
      std::string host = request.get_header_value("Host");
      host = host.substr(0, host.find(':'));
      std::function<void()> hook;
      {
        std::lock_guard lock(mutex_);
        auto it = files_.find(host + request.path);
        if (it == files_.end()) {
          response.status = 404;
          return;
        }
        response.set_content(it->second, "application/octet-stream");
        if (auto h = hooks_.find(host + request.path); h != hooks_.end()) hook = h->second;
      }
      if (hook) hook();
    });
    server_.start();
  }

  // Serves bytes at https://host/path and gives the address.
  std::string add(const std::string& host, const std::string& path, std::string bytes) {
    std::lock_guard lock(mutex_);
    files_[host + path] = std::move(bytes);
    return "https://" + host + path;
  }
  void on_request(const std::string& url, std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    hooks_[url.substr(std::string("https://").size())] = std::move(hook);
  }
  // "host/path" of every request so far.
  std::multiset<std::string> requested() const {
    std::multiset<std::string> out;
    for (const auto& request : server_.requests()) {
      std::string host = request.host.substr(0, request.host.find(':'));
      out.insert(host + request.target);
    }
    return out;
  }
  std::size_t request_count() const { return server_.request_count(); }
  const test::LoopbackServer& server() const { return server_; }

 private:
  test::LoopbackServer server_;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> files_;
  std::map<std::string, std::function<void()>> hooks_;
};

constexpr const char* kMeta = "piston-meta.mojang.com";
constexpr const char* kData = "piston-data.mojang.com";
constexpr const char* kLibs = "libraries.minecraft.net";
constexpr const char* kAssets = "resources.download.minecraft.net";
constexpr const char* kCdn = "cdn.quorvane.net";

class VanillaTest : public ::testing::Test {
 protected:
  test::TempDir home;
  test::TempDir profile;
  test::ScopedEnv home_env{"QUORVANE_HOME", home.path().string()};
  test::ScopedEnv profile_env{"HOME", profile.path().string()};
  test::ScopedEnv cdn_env{"QUORVANE_CDN", std::nullopt};
  GameHosts hosts;
  test::ScopedTransport transport{test::connect_all_known_hosts(hosts.server())};
  HttpClientPtr client = build_http_client("https://quorvane.net", 30).value();
  std::atomic<bool> cancel{false};
  test::ProgressLog progress_log;
  StageProgress progress = progress_log.callback();
  InstallContext ctx{"https://quorvane.net", *client, cancel, progress};

  // The release "qv-test" (id "qv-test-id"): client jar, a vendor library listed twice, a
  // mirrored library, a pinned library, one for another system, and four asset names over
  // three objects plus one with a bad hash. The third object sits in the official store.
  std::string client_jar = "client jar bytes";
  std::string store_object = "object in the official store";
  json manifest;
  json description;
  std::string index_url;

  void SetUp() override {
    const std::string brigadier = "brigadier jar";
    const std::string lwjgl = "lwjgl jar";
    const std::string pinned = "pinned jar";
    const json libraries = json::array({
        library("com.mojang:brigadier:1.0", "com/mojang/brigadier/1.0/brigadier-1.0.jar",
                hosts.add(kLibs, "/com/mojang/brigadier/1.0/brigadier-1.0.jar", brigadier), sha1_of(brigadier)),
        library("org.lwjgl:lwjgl:3.3", "org/lwjgl/lwjgl/3.3/lwjgl-3.3.jar",
                "https://libraries.minecraft.net/org/lwjgl/lwjgl/3.3/lwjgl-3.3.jar", sha1_of(lwjgl)),
        library("org.pinned:p:1", "org/pinned/p/1/p-1.jar", "https://libraries.minecraft.net/p.jar", "0"),
        with_rules(library("org.lwjgl:lwjgl:3.3:natives-macos", "org/lwjgl/natives-macos.jar",
                           "https://cdn.quorvane.net/never.jar", sha1_of("x")),
                   json::array({{{"action", "allow"}, {"os", {{"name", "osx"}}}}})),
        library("com.mojang:brigadier:1.0", "com/mojang/brigadier/1.0/brigadier-1.0.jar",
                "https://libraries.minecraft.net/com/mojang/brigadier/1.0/brigadier-1.0.jar", sha1_of(brigadier)),
        {{"name", "no.artifact:x:1"}, {"downloads", json::object()}},
    });
    hosts.add(kCdn, "/launcher/libraries/org/lwjgl/lwjgl/3.3/lwjgl-3.3.jar", lwjgl);
    const std::string pinned_url = hosts.add(kCdn, "/pins/p-1.jar", pinned);

    const json index = {{"objects",
                         {{"a/one", {{"hash", sha1_of("one")}, {"size", 3}}},
                          {"a/two", {{"hash", sha1_of("two")}, {"size", 3}}},
                          {"b/one-again", {{"hash", sha1_of("one")}, {"size", 3}}},
                          {"c/short", {{"hash", sha1_of("bad").substr(1)}}},
                          {"d/not-hex", {{"hash", "z" + sha1_of("bad").substr(1)}}},
                          {"e/stored", {{"hash", sha1_of(store_object)}}}}}};
    for (const std::string object : {"one", "two"}) serve_object(object);
    const std::string stored_hash = sha1_of(store_object);
    test::write_file(profile / ".minecraft/assets/objects" / stored_hash.substr(0, 2) / stored_hash, store_object);
    const std::string index_bytes = index.dump();
    index_url = hosts.add(kMeta, "/v1/packages/" + sha1_of(index_bytes) + "/qv-assets.json", index_bytes);

    description = {{"id", "qv-test-id"},
                   {"mainClass", "net.minecraft.client.main.Main"},
                   {"downloads",
                    {{"client",
                      {{"url", hosts.add(kData, "/v1/objects/" + sha1_of(client_jar) + "/client.jar", client_jar)},
                       {"sha1", sha1_of(client_jar)},
                       {"size", client_jar.size()}}}}},
                   {"libraries", libraries},
                   {"assetIndex", {{"id", "qv-assets"}, {"url", index_url}, {"sha1", sha1_of(index_bytes)}}}};
    manifest = {{"minecraftVersion", "qv-test"},
                {"files", json::array({{{"path", "libraries/org/pinned/p/1/p-1.jar"},
                                        {"downloadUrl", pinned_url},
                                        {"sha256", hash_bytes(pinned, HashKind::Sha256)}}})}};
    pin_description(description.dump(2));
  }

  static json library(const std::string& name, const std::string& path, const std::string& url,
                      const std::string& sha1) {
    return {{"name", name}, {"downloads", {{"artifact", {{"path", path}, {"url", url}, {"sha1", sha1}}}}}};
  }
  static json with_rules(json library, json rules) {
    library["rules"] = std::move(rules);
    return library;
  }
  void serve_object(const std::string& bytes) {
    const std::string hash = sha1_of(bytes);
    hosts.add(kAssets, "/" + hash.substr(0, 2) + "/" + hash, bytes);
  }
  // Serves a version description and pins the manifest to it.
  void pin_description(const std::string& bytes) {
    const std::string sha1 = sha1_of(bytes);
    manifest["minecraft"] = {{"versionJsonUrl", hosts.add(kMeta, "/v1/packages/" + sha1 + "/qv-test.json", bytes)},
                             {"versionJsonSha1", sha1}};
  }
  fs::path object_path(std::string_view bytes) const {
    const std::string hash = sha1_of(bytes);
    return home / "assets/objects" / hash.substr(0, 2) / hash;
  }
};

TEST_F(VanillaTest, InstallsReleaseThenReusesEverything) {
  auto install = install_vanilla(ctx, manifest);
  ASSERT_TRUE(install) << install.error();

  EXPECT_EQ(install->version_id, "qv-test-id");
  EXPECT_EQ(install->client_jar, home / "versions/qv-test/qv-test-id.jar");
  EXPECT_EQ(install->asset_index_id, "qv-assets");
  EXPECT_EQ(install->version_description["mainClass"], "net.minecraft.client.main.Main");
  const fs::path libs = home / "libraries";
  EXPECT_EQ(install->library_paths,
            (std::vector<fs::path>{libs / "com/mojang/brigadier/1.0/brigadier-1.0.jar",
                                   libs / "org/lwjgl/lwjgl/3.3/lwjgl-3.3.jar", libs / "org/pinned/p/1/p-1.jar",
                                   libs / "com/mojang/brigadier/1.0/brigadier-1.0.jar"}));

  EXPECT_EQ(test::read_file(install->client_jar), client_jar);
  EXPECT_EQ(test::read_file(home / "versions/qv-test/qv-test.json"), description.dump(2));
  EXPECT_EQ(test::read_file(libs / "org/pinned/p/1/p-1.jar"), "pinned jar");
  EXPECT_TRUE(fs::exists(home / "assets/indexes/qv-assets.json"));
  for (const std::string& object : {std::string("one"), std::string("two"), store_object})
    EXPECT_EQ(test::read_file(object_path(object)), object);

  const std::string one = sha1_of("one"), two = sha1_of("two");
  EXPECT_EQ(hosts.requested(), (std::multiset<std::string>{
                                   std::string(kMeta) + "/v1/packages/" +
                                       manifest["minecraft"]["versionJsonSha1"].get<std::string>() + "/qv-test.json",
                                   std::string(kData) + "/v1/objects/" + sha1_of(client_jar) + "/client.jar",
                                   std::string(kLibs) + "/com/mojang/brigadier/1.0/brigadier-1.0.jar",
                                   std::string(kCdn) + "/launcher/libraries/org/lwjgl/lwjgl/3.3/lwjgl-3.3.jar",
                                   std::string(kCdn) + "/pins/p-1.jar", index_url.substr(8),
                                   std::string(kAssets) + "/" + one.substr(0, 2) + "/" + one,
                                   std::string(kAssets) + "/" + two.substr(0, 2) + "/" + two}));
  const auto reports = progress_log.reports();
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.front(), "game|Перевірка Minecraft qv-test|0/0");
  EXPECT_NE(std::find(reports.begin(), reports.end(), "game|Файли Minecraft і бібліотеки|4/4"), reports.end());
  EXPECT_EQ(reports.back(), "game|Ресурси гри|3/3");

  const std::size_t before = hosts.request_count();
  auto again = install_vanilla(ctx, manifest);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(hosts.request_count(), before);
  EXPECT_EQ(again->library_paths, install->library_paths);
}

TEST_F(VanillaTest, TamperedFilesAreFetchedAgain) {
  ASSERT_TRUE(install_vanilla(ctx, manifest));
  test::write_file(home / "versions/qv-test/qv-test-id.jar", "tampered");
  test::write_file(home / "versions/qv-test/qv-test.json", "{\"id\":\"other\"}");
  const auto before = hosts.requested();

  auto install = install_vanilla(ctx, manifest);
  ASSERT_TRUE(install) << install.error();
  EXPECT_EQ(test::read_file(install->client_jar), client_jar);
  EXPECT_EQ(install->version_id, "qv-test-id");
  auto after = hosts.requested();
  for (const auto& seen : before) after.erase(after.find(seen));
  EXPECT_EQ(after.size(), 2u);
  EXPECT_EQ(after.count(std::string(kData) + "/v1/objects/" + sha1_of(client_jar) + "/client.jar"), 1u);
}

TEST_F(VanillaTest, WithoutOfficialStoreObjectsAreDownloaded) {
  fs::remove_all(profile / ".minecraft");
  serve_object(store_object);
  ASSERT_TRUE(install_vanilla(ctx, manifest));
  const std::string hash = sha1_of(store_object);
  EXPECT_EQ(hosts.requested().count(std::string(kAssets) + "/" + hash.substr(0, 2) + "/" + hash), 1u);
  EXPECT_EQ(test::read_file(object_path(store_object)), store_object);
}

TEST_F(VanillaTest, CancelBetweenBatchesStopsBeforeAssets) {
  hosts.on_request(index_url, [this] { cancel = true; });
  auto install = install_vanilla(ctx, manifest);
  ASSERT_FALSE(install);
  EXPECT_EQ(install.error(), "Скасовано");
  EXPECT_TRUE(fs::exists(home / "versions/qv-test/qv-test-id.jar"));
  EXPECT_FALSE(fs::exists(object_path("one")));
  for (const auto& seen : hosts.requested()) EXPECT_FALSE(seen.starts_with(kAssets)) << seen;
}

TEST_F(VanillaTest, ManifestVersionAndPinErrors) {
  const json own_host_pin = {{"versionJsonUrl", "https://cdn.quorvane.net/v.json"}, {"versionJsonSha1", "ab"}};
  const json http_pin = {{"versionJsonUrl", "http://piston-meta.mojang.com/v.json"}, {"versionJsonSha1", "ab"}};
  const json foreign_pin = {{"versionJsonUrl", "https://foreign.example/v.json"}, {"versionJsonSha1", "ab"}};
  const std::vector<std::pair<json, std::string>> cases = {
      {json::object(), "У маніфесті немає версії Minecraft"},
      {{{"minecraft", own_host_pin}}, "У маніфесті немає версії Minecraft"},
      {{{"minecraftVersion", "1.20.9"}}, "Маніфест не закріплює файли Minecraft 1.20.9 (немає хешу version JSON)"},
      {{{"minecraftVersion", "../x"}, {"minecraft", own_host_pin}}, "Небезпечний шлях у маніфесті: ../x"},
      {{{"minecraftVersion", ".."}, {"minecraft", own_host_pin}}, "Небезпечний шлях у маніфесті: .."},
      {{{"minecraftVersion", "a\\b"}, {"minecraft", own_host_pin}}, "Небезпечний шлях у маніфесті: a\\b"},
      {{{"minecraftVersion", "v"}, {"minecraft", own_host_pin}},
       "Файли гри Mojang дозволено брати лише з офіційних серверів Mojang"},
      {{{"minecraftVersion", "v"}, {"minecraft", http_pin}},
       "Відхилено адресу з невідомого джерела: piston-meta.mojang.com"},
      {{{"minecraftVersion", "v"}, {"minecraft", foreign_pin}},
       "Відхилено адресу з невідомого джерела: foreign.example"},
  };
  for (const auto& [given, expected] : cases) {
    auto install = install_vanilla(ctx, given);
    ASSERT_FALSE(install) << given.dump();
    EXPECT_EQ(install.error(), expected) << given.dump();
  }
  EXPECT_EQ(hosts.request_count(), 0u);
}

TEST_F(VanillaTest, BuiltInPinsAreUsedWithoutAManifestPin) {
  const std::vector<std::pair<json, std::string>> cases = {
      {{{"minecraft", "1.21.1"}}, "/v1/packages/c3450e3aea95635510c29b470bb2b720023876e5/1.21.1.json"},
      {{{"minecraftVersion", "1.21.4"}, {"minecraft", {{"versionJsonUrl", "https://x/"}, {"versionJsonSha1", ""}}}},
       "/v1/packages/f667453e874c99bf190dc5c4233def1e66cc1aa0/1.21.4.json"},
  };
  for (const auto& [given, path] : cases) {
    hosts.add(kMeta, path, "not the pinned description");
    auto install = install_vanilla(ctx, given);
    ASSERT_FALSE(install);  // the served bytes do not match the pin
    EXPECT_EQ(hosts.requested().count(std::string(kMeta) + path), 1u) << path;
    EXPECT_FALSE(fs::exists(home / "versions" / given.value("minecraftVersion", "1.21.1")));
  }
}

TEST_F(VanillaTest, DescriptionErrors) {
  auto without = [&](const json::json_pointer& pointer) {
    json changed = description;
    changed[pointer.parent_pointer()].erase(pointer.back());
    return changed;
  };
  auto with = [&](const json::json_pointer& pointer, json value) {
    json changed = description;
    changed[pointer] = std::move(value);
    return changed;
  };
  const std::vector<std::pair<json, std::string>> cases = {
      {without("/downloads/client"_json_pointer), "version JSON без client.jar"},
      {without("/downloads/client/url"_json_pointer), "Порожня адреса файлу в маніфесті"},
      {with("/downloads/client/url"_json_pointer, "https://cdn.quorvane.net/client.jar"),
       "client.jar дозволено брати лише з Mojang"},
      {without("/downloads/client/sha1"_json_pointer), "client.jar без хешу"},
      {with("/id"_json_pointer, "../evil"), "Небезпечний шлях у маніфесті: ../evil"},
      {with("/libraries/0/downloads/artifact/url"_json_pointer, "https://cdn.quorvane.net/b.jar"),
       "Бібліотека Mojang com.mojang:brigadier:1.0 має бути з офіційного сервера Mojang"},
      {without("/assetIndex"_json_pointer), "version JSON без assetIndex"},
      {with("/assetIndex/id"_json_pointer, ""), "assetIndex без id"},
      {with("/assetIndex/url"_json_pointer, "https://cdn.quorvane.net/index.json"),
       "Ресурси гри дозволено брати лише з Mojang"},
      {without("/assetIndex/sha1"_json_pointer), "assetIndex без хешу"},
      {with("/assetIndex/id"_json_pointer, "a/b"), "Небезпечний шлях у маніфесті: a/b"},
  };
  for (const auto& [changed, expected] : cases) {
    pin_description(changed.dump());
    auto install = install_vanilla(ctx, manifest);
    ASSERT_FALSE(install) << changed.dump();
    EXPECT_EQ(install.error(), expected) << expected;
  }
}

TEST_F(VanillaTest, DescriptionThatIsNotJsonGivesReaderText) {
  pin_description("{not json");
  auto install = install_vanilla(ctx, manifest);
  ASSERT_FALSE(install);
  EXPECT_NE(install.error().find("parse error"), std::string::npos) << install.error();
}

}  // namespace
}  // namespace quorvane
