/*
 * Runs a small network on loopback: one HTTP server answers both the API and the content paths,
 * and a fake game server takes the logins. The fixture is built first, because the manifests,
 * hashes and seeded files all derive from its bytes; then come the routes, the port and the
 * threads. Route handlers run on worker threads and share the tokens and the request log under one
 * mutex. A polling thread turns game logins into log lines and into the player count shown by the
 * server list and the status answer.
 */
#include "support/sample_network/sample_network.hpp"

#include <atomic>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <httplib.h>

#include "ping/fake_game_server.hpp"
#include "util/build_info.hpp"
#include "util/digest.hpp"
#include "util/json.hpp"

namespace quorvane::sample {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kLibraryName = "org.quorvane.sample:sample-link:1.0";
// The Maven layout of the name above: the dots of the group become slashes, followed by artifact,
// version and file name. The library route compares with this exact string, so the two constants
// must change together.
constexpr const char* kLibraryPath = "org/quorvane/sample/sample-link/1.0/sample-link-1.0.jar";
constexpr const char* kAssetName = "minecraft/lang/uk_ua.json";
// The hash and size are computed from these bytes, so the text can be edited freely, but the asset
// then gets a new object name. Sizes count UTF-8 bytes, not characters; a Cyrillic letter takes
// two.
constexpr const char* kAssetText = "{\"sample.greeting\":\"Вітаємо на зразковому сервері\"}\n";
constexpr const char* kConfigId = "sample-config";
constexpr const char* kConfigText = "# Quorvane sample server\nwelcome = \"Привіт!\"\nview-distance = 8\n";
constexpr const char* kPackNotePath = "sample/readme.txt";
constexpr const char* kPackNoteText = "This instance was prepared from the Quorvane sample network.\n";

std::string sha1(std::string_view bytes) { return hash_bytes(bytes, HashKind::Sha1); }
std::string sha256(std::string_view bytes) { return hash_bytes(bytes, HashKind::Sha256); }

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("sample network: cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Result<> write_file(const fs::path& path, std::string_view bytes) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return fail("cannot create " + path.parent_path().string() + ": " + ec.message());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Writes are buffered, so an error such as a full disk may show only at the flush. An existing
  // file has already been truncated by then.
  if (!out.flush()) return fail("cannot write " + path.string());
  return {};
}

void send_json(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(json_text(body), "application/json");
}

// Cuts the seven characters of "Bearer ". A missing header or another scheme gives an empty
// string, which player_of() does not find among the issued tokens.
std::string bearer(const httplib::Request& req) {
  const std::string header = req.get_header_value("Authorization");
  return header.starts_with("Bearer ") ? header.substr(7) : std::string();
}

// The false turns exceptions off: a malformed body becomes a discarded value, for which
// is_object() is false. That is why the handlers test is_object() before they read a field.
json parse_body(const httplib::Request& req) { return json::parse(req.body, nullptr, false); }

std::string status_packet(int online) {
  const json status = {{"version", {{"name", kSampleVersion}, {"protocol", 767}}},
                       {"players", {{"max", 20}, {"online", online}}},
                       {"description", {{"text", "Quorvane — зразковий сервер"}}}};
  return test::text_packet(json_text(status));
}

}  // namespace

// Everything the handlers and threads touch. The route lambdas, the status callback and both
// threads hold its bare address, so it must stay in place and outlive them.
struct SampleNetwork::Impl {
  SampleOptions options;
  httplib::Server server;
  std::thread server_thread;
  int port = 0;
  test::FakeGameServer game;
  std::thread join_watch;
  std::atomic<bool> stopping{false};
  std::atomic<int> joined{0};  // logins seen so far; the status answer runs under the game server's lock

  // The fixture files, made once from the stand-in game's jars.
  std::string client_jar, library_jar, description, asset_index;

  mutable std::mutex mutex;
  std::map<std::string, std::string> access_tokens;   // token -> player name
  std::map<std::string, std::string> refresh_tokens;  // token -> player name
  // Only ever goes up, so no token text is issued twice in one run.
  int issued = 0;
  std::vector<std::string> request_log;
  std::function<void(const std::string&)> log;

  // The callback is copied under the lock and called outside it. It may therefore call requests()
  // or set_log(), which take the same mutex, without blocking itself.
  void note(const std::string& line) {
    std::function<void(const std::string&)> sink;
    {
      std::lock_guard lock(mutex);
      sink = log;
    }
    if (sink) sink(line);
  }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }

  // The order follows a chain of hashes: the asset index holds the asset's hash, the version
  // description holds the hashes of the index and both jars, and survival_manifest() holds the
  // hash of the description. Changing any file changes every link above it.
  void make_fixture() {
    client_jar = read_file(options.jar_dir / "standin-client.jar");
    library_jar = read_file(options.jar_dir / "sample-link.jar");
    asset_index = json_text(
        json{{"objects", {{kAssetName, {{"hash", sha1(kAssetText)}, {"size", std::string_view(kAssetText).size()}}}}}});
    // The addresses follow the layout of the public Minecraft hosts, but the hashes belong to the
    // fixture. seed() writes the client jar, the asset index and this description to disk; the
    // library is not seeded and comes from the /cdn/launcher/libraries/ route.
    const json version = {
        {"id", kSampleVersion},
        {"type", "release"},
        {"mainClass", "StandInGame"},
        {"downloads",
         {{"client",
           {{"url", "https://piston-data.mojang.com/v1/objects/" + sha1(client_jar) + "/client.jar"},
            {"sha1", sha1(client_jar)},
            {"size", client_jar.size()}}}}},
        {"libraries", json::array({{{"name", kLibraryName},
                                    {"downloads",
                                     {{"artifact",
                                       {{"path", kLibraryPath},
                                        {"url", std::string("https://libraries.minecraft.net/") + kLibraryPath},
                                        {"sha1", sha1(library_jar)},
                                        {"size", library_jar.size()}}}}}}})},
        {"assetIndex",
         {{"id", kSampleVersion},
          {"url", "https://piston-meta.mojang.com/v1/packages/" + sha1(asset_index) + "/" + kSampleVersion + ".json"},
          {"sha1", sha1(asset_index)},
          {"size", asset_index.size()}}},
        {"arguments",
         {{"jvm", json::array({"-cp", "${classpath}"})},
          {"game", json::array({"--username", "${auth_player_name}", "--uuid", "${auth_uuid}", "--version",
                                "${version_name}", "--gameDir", "${game_directory}", "--assetsDir", "${assets_root}",
                                "--assetIndex", "${assets_index_name}", "--accessToken", "${auth_access_token}"})}}},
    };
    // Serialised once and kept as text, because the same bytes are hashed for the manifest and
    // written by seed(). Dumping it again with another indent would no longer match the hash.
    description = version.dump(2);
  }

  // Built anew for each request, since the survival count changes as players join; the lobby's
  // count is fixed. The entries differ on purpose in status, loader and optional fields, and the
  // lobby names neither a loader nor a build.
  json servers() const {
    const std::string art = base() + "/cdn/art/";
    return json::array({
        {{"slug", "survival"},
         {"name", "Виживання"},
         {"status", "online"},
         {"online", joined.load()},
         {"version", kSampleVersion},
         {"loader", "vanilla"},
         {"host", "127.0.0.1"},
         {"port", game.port()},
         {"buildId", "survival-sample"},
         {"tagline", "Класичне виживання"},
         {"description",
          "Зразковий сервер для перевірки лаунчера. Кнопка «Грати» готує збірку і запускає маленьку гру-замінник, "
          "яка підключається до цього сервера."}},
        {{"slug", "skyblock"},
         {"name", "Скайблок"},
         {"status", "maintenance"},
         {"version", "1.21.1"},
         {"loader", "fabric"},
         {"host", "127.0.0.1"},
         {"port", game.port()},
         {"buildId", "skyblock-sample"},
         {"description", "Збірка на Fabric: лаунчер її не запускає і пояснює чому."}},
        {{"slug", "techno"},
         {"name", "Техно"},
         {"status", "offline"},
         {"version", "1.21.1"},
         {"loader", "neoforge"},
         {"host", "127.0.0.1"},
         {"port", game.port()},
         {"buildId", "techno-sample"},
         {"description", "Вимкнений сервер: його збірку ще не опубліковано."}},
        {{"slug", "lobby"},
         {"name", "Лобі"},
         {"status", "online"},
         {"online", 3},
         {"version", "1.21.1"},
         {"host", "127.0.0.1"},
         {"port", game.port()},
         {"tagline", "Сервер без власних картинок у лаунчері: банер приходить з мережі."},
         {"heroImageUrl", art + "cover-techno.webp"}},
    });
  }

  // The items are not in date order, and they carry a category, a server slug, both or neither, so
  // a reader has to cope with each combination.
  static json news() {
    return json::array({
        {{"title", "Зразкова мережа відкрита"},
         {"publishedAt", "2025-05-02T10:00:00Z"},
         {"category", "survival"},
         {"serverSlug", "survival"}},
        {{"title", "Новий сезон виживання"}, {"publishedAt", "2025-04-20T09:00:00Z"}, {"serverSlug", "survival"}},
        {{"title", "Технічні роботи на скайблоці"}, {"publishedAt", "2025-04-28T18:30:00Z"}, {"category", "skyblock"}},
        {{"title", "Загальні новини мережі"}, {"publishedAt", "2025-03-01T12:00:00Z"}},
    });
  }

  // The two files are fetched in different ways. The one with an id is served by
  // /api/launcher/files/ID/download, the one without by its path under
  // /cdn/packs/survival/survival-sample/client/. Hashes and sizes come from the same constants
  // those routes send.
  json survival_manifest() const {
    return {
        {"slug", "survival"},
        {"buildId", "survival-sample"},
        {"loader", "vanilla"},
        {"minecraftVersion", kSampleVersion},
        {"minecraft",
         {{"versionJsonUrl",
           "https://piston-meta.mojang.com/v1/packages/" + sha1(description) + "/" + kSampleVersion + ".json"},
          {"versionJsonSha1", sha1(description)}}},
        {"javaVersion", "17"},
        {"installDirName", "survival"},
        {"files", json::array({{{"path", "config/sample-server.toml"},
                                {"id", kConfigId},
                                {"sha256", sha256(kConfigText)},
                                {"size", std::string_view(kConfigText).size()}},
                               {{"path", kPackNotePath},
                                {"sha256", sha256(kPackNoteText)},
                                {"size", std::string_view(kPackNoteText).size()}}})},
        {"optionalMods", json::array()},
    };
  }

  // Both tokens share one number, so the first sign-in gets sample-access-1 and sample-refresh-1.
  // It locks the mutex itself, so a caller must not hold it.
  std::pair<std::string, std::string> issue_tokens(const std::string& player) {
    std::lock_guard lock(mutex);
    ++issued;
    std::string access = "sample-access-" + std::to_string(issued);
    std::string refresh = "sample-refresh-" + std::to_string(issued);
    access_tokens[access] = player;
    refresh_tokens[refresh] = player;
    return {access, refresh};
  }

  // Returns a copy of the name, because a reference into the map would be used after the lock is
  // released.
  std::optional<std::string> player_of(const std::string& access) const {
    std::lock_guard lock(mutex);
    const auto found = access_tokens.find(access);
    if (found == access_tokens.end()) return std::nullopt;
    return found->second;
  }

  static json user(const std::string& player) {
    return {{"id", 1}, {"username", player}, {"email", player + "@sample.invalid"}};
  }

  void routes() {
    // Runs ahead of the routes, so requests that match none are logged too, without their query.
    // Returning Unhandled lets normal routing go on.
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      std::lock_guard lock(mutex);
      request_log.push_back(req.method + " " + req.path);
      return httplib::Server::HandlerResponse::Unhandled;
    });

    server.Post("/api/auth/login", [this](const httplib::Request& req, httplib::Response& res) {
      const json body = parse_body(req);
      // value() throws on anything but an object, so an array or an unreadable body is turned into
      // empty fields here and ends in the 400 below.
      const std::string login = body.is_object() ? body.value("login", "") : "";
      const std::string password = body.is_object() ? body.value("password", "") : "";
      if (login.empty() || password.empty()) return send_json(res, 400, {{"message", "Вкажіть логін і пароль"}});
      // The one password that is refused, which gives a way to see a failed sign-in. Any other
      // non-empty one is accepted, and the login becomes the player's name.
      if (password == "wrong") return send_json(res, 401, {{"message", "Невірний логін або пароль"}});
      const auto [access, refresh] = issue_tokens(login);
      note("signed in: " + login);
      // This answer is wrapped in "data" while the refresh answer below is not, so a client meets
      // both shapes.
      send_json(res, 200, {{"data", {{"accessToken", access}, {"refreshToken", refresh}, {"user", user(login)}}}});
    });
    server.Post("/api/auth/refresh", [this](const httplib::Request& req, httplib::Response& res) {
      const json body = parse_body(req);
      const std::string token = body.is_object() ? body.value("refreshToken", "") : "";
      std::string player;
      {
        // The block ends the lock before issue_tokens() takes the same mutex; holding it across
        // that call would deadlock.
        std::lock_guard lock(mutex);
        const auto found = refresh_tokens.find(token);
        if (found != refresh_tokens.end()) player = found->second;
      }
      if (player.empty()) return send_json(res, 401, {{"message", "Сесію завершено"}});
      const auto [access, refresh] = issue_tokens(player);
      send_json(res, 200, {{"accessToken", access}, {"refreshToken", refresh}, {"user", user(player)}});
    });
    server.Post("/api/auth/logout", [this](const httplib::Request& req, httplib::Response& res) {
      const json body = parse_body(req);
      if (body.is_object()) {
        std::lock_guard lock(mutex);
        // Erasing an unknown token does nothing, so signing out twice is answered with 200 both
        // times.
        refresh_tokens.erase(body.value("refreshToken", ""));
      }
      send_json(res, 200, {{"ok", true}});
    });
    server.Get("/api/auth/me", [this](const httplib::Request& req, httplib::Response& res) {
      const auto player = player_of(bearer(req));
      if (!player) return send_json(res, 401, {{"message", "Потрібен вхід"}});
      send_json(res, 200, user(*player));
    });
    server.Get("/api/launcher/servers",
               [this](const httplib::Request&, httplib::Response& res) { send_json(res, 200, {{"data", servers()}}); });
    server.Get("/api/cms/news", [](const httplib::Request&, httplib::Response& res) { send_json(res, 200, news()); });
    server.Get(R"(/api/launcher/manifest/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
      const std::string id = req.matches[1];
      // Accepts the build id as well as the slug. An id known to neither branch, such as the
      // server list's "techno-sample", falls through to the 404.
      if (id == "survival-sample" || id == "survival") return send_json(res, 200, {{"data", survival_manifest()}});
      if (id == "skyblock-sample") {
        // The same fixture version, so the refusal comes from the loader alone.
        json manifest = survival_manifest();
        manifest["slug"] = "skyblock";
        manifest["buildId"] = id;
        manifest["loader"] = "fabric";
        manifest["installDirName"] = "skyblock";
        return send_json(res, 200, manifest);
      }
      send_json(res, 404, {{"message", "Збірку не знайдено"}});
    });
    server.Post("/api/game/auth/ticket", [this](const httplib::Request& req, httplib::Response& res) {
      const auto player = player_of(bearer(req));
      if (!player) return send_json(res, 401, {{"message", "Потрібен вхід"}});
      const json body = parse_body(req);
      const std::string slug = body.is_object() ? body.value("serverSlug", "") : "";
      note("game ticket for " + *player + " on " + slug);
      // Both values are derived, not stored: the same player and server get the same ticket each
      // time. The UUID leaves the server out, so a player keeps it everywhere; it is the first 32
      // of the 40 hex digits, the length of a UUID without dashes.
      send_json(res, 200,
                {{"ticket", "sample-ticket-" + sha1(*player + slug).substr(0, 12)},
                 {"stableUuid", sha1("sample-player:" + *player).substr(0, 32)}});
    });
    server.Post("/api/launcher/telemetry", [this](const httplib::Request& req, httplib::Response& res) {
      note("crash report received (" + std::to_string(req.body.size()) + " bytes)");
      send_json(res, 200, {{"ok", true}});
    });
    server.Get(R"(/api/launcher/files/([^/]+)/download)", [](const httplib::Request& req, httplib::Response& res) {
      if (req.matches[1] != kConfigId) return send_json(res, 404, {{"message", "Файл не знайдено"}});
      res.set_content(kConfigText, "application/octet-stream");
    });
    server.Get("/cdn/launcher/latest.json", [this](const httplib::Request&, httplib::Response& res) {
      // Offers the version this program was built with, so a launcher from the same build finds
      // nothing newer.
      const std::string file = "quorvane-launcher-" + std::string(kVersion) + ".deb";
      send_json(res, 200,
                {{"version", kVersion},
                 {"notes", "Зразкова мережа: нової версії немає."},
                 {"platforms", {{"linux-x64", {{"file", file}, {"sha256", sha256("")}}}}},
                 {"url", base() + "/cdn/launcher/" + file}});
    });
    server.Get(R"(/cdn/launcher/libraries/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      if (req.matches[1] != kLibraryPath) return send_json(res, 404, {{"message", "Бібліотеку не знайдено"}});
      res.set_content(library_jar, "application/java-archive");
    });
    server.Get(R"(/cdn/packs/survival/survival-sample/client/(.+))",
               [](const httplib::Request& req, httplib::Response& res) {
                 if (req.matches[1] != kPackNotePath) return send_json(res, 404, {{"message", "Файл не знайдено"}});
                 res.set_content(kPackNoteText, "text/plain");
               });
    // The pattern admits no slash, and no dot except the one in ".webp", so the name is always a
    // direct child of the art folder. Widening it would lift that limit.
    server.Get(R"(/cdn/art/([A-Za-z0-9_-]+\.webp))", [this](const httplib::Request& req, httplib::Response& res) {
      const fs::path file = options.art_dir / std::string(req.matches[1]);
      std::error_code ec;
      // With the error code argument a missing or unreadable path gives false instead of an
      // exception, and so a 404.
      if (!fs::is_regular_file(file, ec)) return send_json(res, 404, {{"message", "Картинку не знайдено"}});
      res.set_content(read_file(file), "image/webp");
    });
    server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
      // httplib calls this for every error status, including those the routes set themselves. The
      // empty-body test keeps their own messages from being overwritten.
      if (res.status == 404 && res.body.empty()) send_json(res, 404, {{"message", "Не знайдено"}});
    });
  }

  // logins() is taken as a growing list and seen marks how far it has been announced. With two
  // announced and four in the list, the third and fourth are noted and joined becomes 4. The short
  // sleep also limits how long the destructor waits for this thread.
  void watch_joins() {
    std::size_t seen = 0;
    while (!stopping) {
      const auto logins = game.logins();
      for (; seen < logins.size(); ++seen) {
        joined = static_cast<int>(seen + 1);
        note("game server: " + logins[seen].name + " joined");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
};

SampleNetwork::SampleNetwork(SampleOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  impl_->make_fixture();
  // Set before the game server starts, so the first status request already gets this answer.
  impl_->game.status_answer = [impl = impl_.get()](int) { return status_packet(impl->joined.load()); };
  impl_->routes();
  Impl& impl = *impl_;
  // Port 0 takes any free port. A fixed port that cannot be bound becomes -1, so both ways of
  // failing meet in the one check below.
  if (impl.options.port == 0) {
    impl.port = impl.server.bind_to_any_port("127.0.0.1");
  } else {
    impl.port = impl.server.bind_to_port("127.0.0.1", impl.options.port) ? impl.options.port : -1;
  }
  // Thrown before any thread exists. A throwing constructor skips the destructor, and destroying a
  // std::thread that is still joinable would end the process.
  if (impl.port <= 0) throw std::runtime_error("sample network: cannot bind 127.0.0.1");
  impl.server_thread = std::thread([&impl] { impl.server.listen_after_bind(); });
  impl.game.start();
  impl.join_watch = std::thread([&impl] { impl.watch_joins(); });
}

SampleNetwork::~SampleNetwork() {
  // The flag ends the polling loop and stop() ends the serving thread; both must come before the
  // joins. Both threads use Impl by reference, so they have to finish before impl_ is freed.
  impl_->stopping = true;
  impl_->server.stop();
  if (impl_->server_thread.joinable()) impl_->server_thread.join();
  if (impl_->join_watch.joinable()) impl_->join_watch.join();
}

std::string SampleNetwork::api_base() const { return impl_->base(); }
std::string SampleNetwork::content_base() const { return impl_->base() + "/cdn"; }
std::uint16_t SampleNetwork::game_port() const { return impl_->game.port(); }

nlohmann::json SampleNetwork::addresses() const {
  return {{"api", api_base()}, {"content", content_base()}, {"gameHost", "127.0.0.1"}, {"gamePort", game_port()}};
}

// Writes the files under the game's usual folder layout, where an asset object lies in a folder
// named after the first two digits of its hash: "ab12..." goes to objects/ab/ab12... The views
// point into Impl and into constants, which outlive the list.
Result<> SampleNetwork::seed(const fs::path& home) const {
  const fs::path version = home / "versions" / kSampleVersion;
  const std::string name = kSampleVersion;
  const std::string object = sha1(kAssetText);
  const std::vector<std::pair<fs::path, std::string_view>> files = {
      {version / (name + ".json"), impl_->description},
      {version / (name + ".jar"), impl_->client_jar},
      {home / "assets" / "indexes" / (name + ".json"), impl_->asset_index},
      {home / "assets" / "objects" / object.substr(0, 2) / object, kAssetText},
  };
  // Stops at the first failure and returns it; files written before that stay on disk.
  for (const auto& [path, bytes] : files)
    if (auto written = write_file(path, bytes); !written) return written;
  return {};
}

// Asks the game server directly, so a new player can appear here up to one polling round before
// the count and the log line follow.
std::vector<std::string> SampleNetwork::joined_players() const {
  std::vector<std::string> names;
  for (const auto& login : impl_->game.logins()) names.push_back(login.name);
  return names;
}

std::vector<std::string> SampleNetwork::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->request_log;
}

// An empty function turns reporting off. Because note() calls a copy, the previous callback may
// still be running when this returns, so what it uses must live a little longer.
void SampleNetwork::set_log(std::function<void(const std::string&)> log) {
  std::lock_guard lock(impl_->mutex);
  impl_->log = std::move(log);
}

SampleOptions default_sample_options() { return SampleOptions{0, QUORVANE_SAMPLE_JAR_DIR, QUORVANE_SAMPLE_ART_DIR}; }

}  // namespace quorvane::sample
