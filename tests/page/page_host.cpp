// A test-only host for the page's browser tests: the launcher's real core (application state,
// dispatcher, settings file, API client, launch pipeline, game watcher, self-update) behind a
// loopback HTTP endpoint, with a network on loopback around it.
//
// The page is served from the embedded asset table with the configured policy header. The
// browser's stand-in bridge posts {"cmd","args"} to /__qv/invoke and is answered {"ok": value}
// or {"err": text}, as the window's message handler answers; pushed events stream from
// /__qv/events (server-sent events, one "id" per event so a reconnect resumes where it left).
//
// The scripted network (the default): the maker's API on loopback HTTP (the fake API with
// answers for sign-in, servers, news, manifests, ticket and crash reports), one loopback TLS
// server that answers for the content host and the vendor's hosts (version description, client
// jar, asset index, pictures, "latest.json"), a game server answering status, and the fake game
// as the client jar of a small vanilla build. Tests change its answers through /__test/*.
// With --sample the project's sample network stands in its place, its fixture version seeded
// into the data directory.
//
// Start: page_host CACHE_DIR [--sample]. It prints one JSON line {"url","home","api"} when it
// serves and runs until its standard input closes. QUORVANE_HOME, HOME and the key-file store
// come from the environment the test gives it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "lib/app_state.hpp"
#include "lib/command_runner.hpp"
#include "lib/dispatcher.hpp"
#include "lib/launch_java.hpp"
#include "lib/run_assets.hpp"
#include "lib/run_config.hpp"
#include "lib/settings.hpp"
#include "ping/fake_game_server.hpp"
#include "support/fake_api.hpp"
#include "support/loopback_server.hpp"
#include "support/sample_network/sample_network.hpp"
#include "support/temp_dir.hpp"
#include "util/digest.hpp"
#include "util/json.hpp"
#include "util/paths.hpp"

namespace quorvane::page_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr auto kReplyWait = std::chrono::seconds(240);
// Outside text that a page building markup from strings would turn into a live picture.
constexpr std::string_view kMarkupText = "-X<img src=x onerror=window.__owned=1>";

std::string sha1_of(std::string_view bytes) { return hash_bytes(bytes, HashKind::Sha1); }
std::string sha256_of(std::string_view bytes) { return hash_bytes(bytes, HashKind::Sha256); }

// The window's stand-in: events kept in order for the event stream, window calls counted.
class PageShell final : public Shell {
 public:
  struct Event {
    std::string name;
    json payload;
  };

  void emit(std::string_view event, const json& payload) override {
    {
      std::lock_guard lock(mutex_);
      events_.push_back({std::string(event), payload});
    }
    changed_.notify_all();
  }
  void minimize() override { ++minimized_; }
  void close() override { ++closed_; }
  void exit(int code) override { exit_code_ = code; }

  // The events from index `from` on, waiting up to `wait` for one when there are none yet.
  std::vector<Event> events_from(std::size_t from, std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, wait, [&] { return events_.size() > from; });
    if (from >= events_.size()) return {};
    return {events_.begin() + static_cast<std::ptrdiff_t>(from), events_.end()};
  }

  json state() const {
    return {{"minimized", minimized_.load()},
            {"closed", closed_.load()},
            {"exitCode", exit_code_.load() < 0 ? json(nullptr) : json(exit_code_.load())}};
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
  std::atomic<int> minimized_{0};
  std::atomic<int> closed_{0};
  std::atomic<int> exit_code_{-1};
};

// Files by host and path on one loopback TLS server that answers for the content host and the
// vendor's hosts.
class ContentHosts {
 public:
  ContentHosts() {
    server_.http().Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
      std::string host = request.get_header_value("Host");
      host = host.substr(0, host.find(':'));
      std::lock_guard lock(mutex_);
      const auto found = files_.find(host + request.path);
      if (found == files_.end()) {
        response.status = 404;
        return;
      }
      response.set_content(found->second.body, found->second.type.c_str());
    });
    server_.start();
  }
  std::string add(const std::string& host, const std::string& path, std::string body,
                  std::string type = "application/octet-stream") {
    std::lock_guard lock(mutex_);
    files_[host + path] = {std::move(body), std::move(type)};
    return "https://" + host + path;
  }
  void remove(const std::string& host, const std::string& path) {
    std::lock_guard lock(mutex_);
    files_.erase(host + path);
  }
  const test::LoopbackServer& server() const { return server_; }

 private:
  struct File {
    std::string body;
    std::string type;
  };
  test::LoopbackServer server_;
  std::mutex mutex_;
  std::map<std::string, File> files_;
};

// A 1 x 1 PNG, answered for the servers' own pictures.
const std::string& png_pixel() {
  static const std::string bytes = [] {
    const unsigned char raw[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
                                 0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
                                 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78,
                                 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x00, 0x05, 0x00, 0x01, 0xff, 0x89, 0x99,
                                 0x3d, 0x1d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    return std::string(reinterpret_cast<const char*>(raw), sizeof raw);
  }();
  return bytes;
}

class ScriptedNetwork {
 public:
  explicit ScriptedNetwork(const fs::path& cache) {
    game_server_.start();
    const fs::path jar = cache / "fakegame.jar";
    if (!fs::exists(jar)) test::jar_of(test::compiled_java_fixture("fakegame"), jar);
    seed_api();
    seed_content(test::read_file(jar));
  }

  test::FakeApi& api() { return api_; }
  ContentHosts& content() { return content_; }

  // The sample's servers, news and builds, as the API answers them.
  json servers() const {
    const int port = game_server_.port();
    return json::array({
        {{"slug", "survival"},
         {"name", "Виживання"},
         {"status", "online"},
         {"online", 3},
         {"version", "qv-test"},
         {"loader", "vanilla"},
         {"host", "127.0.0.1"},
         {"port", port},
         {"buildId", "survival"},
         {"description", "Класичне виживання на тестовій збірці."}},
        {{"slug", "skyblock"},
         {"name", "Скайблок"},
         {"status", "maintenance"},
         {"version", "1.21.1"},
         {"loader", "neoforge"},
         {"host", "127.0.0.1"},
         {"port", port},
         {"buildId", "skyblock"},
         {"tagline", "Острів у небі."}},
        {{"slug", "techno"},
         {"name", "Техно"},
         {"status", "offline"},
         {"version", "qv-test"},
         {"loader", "fabric"},
         {"host", "127.0.0.1"},
         {"port", port},
         {"buildId", "techno"}},
        {{"slug", "arcade"},
         {"name", "Аркада"},
         {"status", "online"},
         {"online", 0},
         {"version", "qv-test"},
         {"host", "127.0.0.1"},
         {"port", port},
         {"buildId", "survival"},
         {"heroImageUrl", "https://cdn.quorvane.net/servers/arcade/hero.png"}},
    });
  }

 private:
  void seed_api() {
    api_.handle("POST", test::api_path::kLogin, [](const test::FakeRequest& request) {
      const json body = request.json();
      if (body.value("login", "") == "steve" && body.value("password", "") == "secret-pass")
        return test::FakeReply::json(200, test::token_answer("access-1", "refresh-1", user()));
      return test::FakeReply::json(401, {{"message", "Invalid credentials"}});
    });
    api_.reply("POST", test::api_path::kRefresh, 200, test::token_answer("access-2", "refresh-2", user()));
    api_.reply("POST", test::api_path::kLogout, 200, json::object());
    api_.reply("GET", test::api_path::kMe, 200, user());
    api_.handle("GET", test::api_path::kServers,
                [this](const test::FakeRequest&) { return test::FakeReply::json(200, servers()); });
    api_.reply(
        "GET", test::api_path::kNews, 200,
        json::array({
            {{"title", "Новий сезон виживання"}, {"publishedAt", "2026-12-20T10:00:00Z"}, {"category", "survival"}},
            {{"title", "Оновлення скайблоку"}, {"publishedAt", "2026-12-18T10:00:00Z"}, {"serverSlug", "skyblock"}},
            {{"title", "Правила мережі"}, {"publishedAt", "2026-12-10T10:00:00Z"}, {"category", "network"}},
        }));
    api_.reply("POST", test::api_path::kTicket, 200,
               {{"data", {{"ticket", "T-SAMPLE"}, {"stableUuid", "0123456789abcdef0123456789abcdef"}}}});
    api_.reply("POST", test::api_path::kTelemetry, 200, {{"ok", true}});
  }

  void seed_content(const std::string& client_jar) {
    const std::string index = R"({"objects":{}})";
    const json description = {
        {"id", "qv-test"},
        {"mainClass", "FakeGame"},
        {"downloads",
         {{"client",
           {{"url", content_.add("piston-data.mojang.com", "/v1/objects/c/client.jar", client_jar)},
            {"sha1", sha1_of(client_jar)},
            {"size", client_jar.size()}}}}},
        {"libraries", json::array()},
        {"assetIndex",
         {{"id", "qv-1"},
          {"url", content_.add("piston-meta.mojang.com", "/v1/packages/i/qv-1.json", index)},
          {"sha1", sha1_of(index)}}},
        {"arguments", {{"jvm", {"-cp", "${classpath}"}}, {"game", {"--gameDir", "${game_directory}"}}}},
    };
    const std::string description_text = description.dump();
    const json vanilla = {
        {"loader", "vanilla"},
        {"minecraftVersion", "qv-test"},
        {"minecraft",
         {{"versionJsonUrl", content_.add("piston-meta.mojang.com", "/v1/packages/d/qv-test.json", description_text)},
          {"versionJsonSha1", sha1_of(description_text)}}},
        {"javaVersion", "17"},
        {"files", json::array()},
    };
    // A build whose game cannot start: the JVM refuses an option that reads as markup, prints it
    // to the game's log and exits with a failure code.
    json evil_description = description;
    evil_description["id"] = "qv-evil";
    evil_description["arguments"]["jvm"] = {std::string(kMarkupText), "-cp", "${classpath}"};
    const std::string evil_text = evil_description.dump();
    json evil = vanilla;
    evil["slug"] = "evil";
    evil["minecraftVersion"] = "qv-evil";
    evil["minecraft"] = {
        {"versionJsonUrl", content_.add("piston-meta.mojang.com", "/v1/packages/d/qv-evil.json", evil_text)},
        {"versionJsonSha1", sha1_of(evil_text)}};
    evil["installDirName"] = "evil";
    api_.reply("GET", std::string(test::api_path::kManifestPrefix) + "evil", 200, evil);
    json survival = vanilla;
    survival["slug"] = "survival";
    survival["installDirName"] = "survival";
    json techno = vanilla;
    techno["slug"] = "techno";
    techno["loader"] = "fabric";
    techno["installDirName"] = "techno";
    const json skyblock = {
        {"slug", "skyblock"},
        {"loader", "neoforge"},
        {"loaderVersion", "21.1.77"},
        {"minecraftVersion", "1.21.1"},
        {"optionalMods",
         json::array(
             {{{"id", "minimap"}, {"name", "Мінімапа"}, {"description", "Карта в куті"}, {"enabledByDefault", true}},
              {{"id", "shaders"}, {"name", "Шейдери"}, {"description", "Гарне світло"}}})},
    };
    api_.reply("GET", std::string(test::api_path::kManifestPrefix) + "survival", 200, survival);
    api_.reply("GET", std::string(test::api_path::kManifestPrefix) + "techno", 200, techno);
    api_.reply("GET", std::string(test::api_path::kManifestPrefix) + "skyblock", 200, skyblock);

    content_.add("cdn.quorvane.net", "/servers/arcade/hero.png", png_pixel(), "image/png");
    // An update whose file does not match its digest: the dialog's install fails with the core's text.
    const std::string update_file = "not the update that latest.json describes";
    content_.add("cdn.quorvane.net", "/launcher/quorvane-0.7.0.bin", update_file);
    content_.add(
        "cdn.quorvane.net", "/launcher/latest.json",
        json({{"version", "0.7.0"}, {"file", "quorvane-0.7.0.bin"}, {"sha256", sha256_of("another file")}}).dump(),
        "application/json");
  }

  static json user() { return {{"username", "steve"}, {"role", "player"}, {"badge", "player"}}; }

  test::FakeGameServer game_server_;
  test::FakeApi api_;
  ContentHosts content_;
};

json request_json(const test::FakeRequest& request) {
  return {{"method", request.method},
          {"path", request.path},
          {"target", request.target},
          {"bearer", request.bearer()},
          {"body", request.body}};
}

class PageHost {
 public:
  // One of the two networks: the scripted one (answers changed by the tests) or the project's
  // sample network (fixed answers, its sample build and stand-in game).
  PageHost(ScriptedNetwork* network, sample::SampleNetwork* sample)
      : network_(network), sample_(sample), config_(build_app_config(embedded_assets())) {
    start_core();
    server_.new_task_queue = [] { return new httplib::ThreadPool(32); };
    server_.Post("/__qv/invoke", [this](const httplib::Request& req, httplib::Response& res) { invoke(req, res); });
    server_.Get("/__qv/events", [this](const httplib::Request& req, httplib::Response& res) { events(req, res); });
    server_.Post("/__test/route", [this](const httplib::Request& req, httplib::Response& res) { route(req, res); });
    server_.Post("/__test/content", [this](const httplib::Request& req, httplib::Response& res) { content(req, res); });
    server_.Get("/__test/requests", [this](const httplib::Request& req, httplib::Response& res) {
      json out = json::array();
      if (sample_) {
        for (const auto& line : sample_->requests()) out.push_back(line);
        res.set_content(out.dump(), "application/json");
        return;
      }
      for (const auto& request : network_->api().requests())
        if (!req.has_param("path") || request.path == req.get_param_value("path")) out.push_back(request_json(request));
      res.set_content(out.dump(), "application/json");
    });
    server_.Get("/__test/state", [this](const httplib::Request&, httplib::Response& res) {
      json out = shell_.state();
      std::lock_guard lock(calls_mutex_);
      out["calls"] = calls_;
      res.set_content(out.dump(), "application/json");
    });
    server_.Get("/__test/sample", [this](const httplib::Request&, httplib::Response& res) {
      if (sample_)
        res.set_content(json({{"joined", sample_->joined_players()}, {"addresses", sample_->addresses()}}).dump(),
                        "application/json");
      else
        res.set_content(json({{"servers", network_->servers()}}).dump(), "application/json");
    });
    // The program started again on the same data directory: a fresh state from the settings
    // file, nothing of the earlier run in memory.
    server_.Post("/__test/restart", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(main_thread_);
      stop_core();
      start_core();
      res.set_content("{}", "application/json");
    });
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { asset(req, res); });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~PageHost() {
    stopping_ = true;
    server_.stop();
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(main_thread_);
    stop_core();
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  // As start-up builds them: the API address from the settings file, then the state, the runner
  // and the dispatcher.
  void start_core() {
    state_ = std::make_unique<AppState>(effective_api_base(read_settings()));
    runner_ = std::make_unique<CommandRunner>();
    dispatcher_ = std::make_unique<Dispatcher>(*state_, shell_, *runner_);
  }
  // The earlier run's parts are kept, not destroyed: a game watcher of that run may still use
  // them. The dispatcher goes first and waits for the pooled commands still running.
  void stop_core() {
    dispatcher_.reset();
    retired_runners_.push_back(std::move(runner_));
    retired_states_.push_back(std::move(state_));
  }

  void asset(const httplib::Request& req, httplib::Response& res) {
    auto served = serve_asset(config_.assets, req.path);
    if (!served) {
      res.status = 404;
      res.set_content(served.error(), "text/plain");
      return;
    }
    if (served->is_html()) res.set_header("Content-Security-Policy", std::string(config_.content_security_policy));
    res.set_header("Cache-Control", "no-store");
    res.set_content(std::move(served->bytes), served->media_type.c_str());
  }

  // One command, answered when the dispatcher settles it. Calls are handed over one at a time,
  // as the window's main thread hands them over; pooled bodies then run on their own.
  void invoke(const httplib::Request& req, httplib::Response& res) {
    auto message = parse_json(req.body);
    if (!message || !message->is_object() || !message->contains("cmd") || !(*message)["cmd"].is_string()) {
      res.set_content(json({{"err", "refused"}}).dump(), "application/json");
      return;
    }
    const std::string cmd = (*message)["cmd"];
    CommandArgs args;
    args.json = message->value("args", json::object());
    {
      std::lock_guard lock(calls_mutex_);
      // A password never reaches the log the tests read.
      calls_.push_back({{"cmd", cmd}, {"args", cmd == "auth_login" ? json(nullptr) : *args.json}});
    }
    auto answer = std::make_shared<std::promise<Result<Json>>>();
    auto settled = answer->get_future();
    {
      std::lock_guard lock(main_thread_);
      dispatcher_->dispatch(cmd, std::move(args),
                            [answer](Result<Json> result) { answer->set_value(std::move(result)); });
    }
    if (settled.wait_for(kReplyWait) != std::future_status::ready) {
      res.set_content(json({{"err", "page host: no answer in time"}}).dump(), "application/json");
      return;
    }
    auto result = settled.get();
    const json reply = result ? json{{"ok", std::move(*result)}} : json{{"err", result.error()}};
    res.set_content(json_text(reply), "application/json");
  }

  void events(const httplib::Request& req, httplib::Response& res) {
    std::size_t from = 0;
    if (req.has_header("Last-Event-ID")) from = std::stoul(req.get_header_value("Last-Event-ID")) + 1;
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream", [this, from, opened = false](std::size_t, httplib::DataSink& sink) mutable {
          // A first comment line opens the stream at once.
          if (!opened && !sink.write(": open\n\n", 9)) return false;
          opened = true;
          while (!stopping_ && sink.is_writable()) {
            const auto batch = shell_.events_from(from, std::chrono::milliseconds(200));
            for (const auto& event : batch) {
              const std::string text = "id: " + std::to_string(from) +
                                       "\ndata: " + json_text(json{{"event", event.name}, {"payload", event.payload}}) +
                                       "\n\n";
              if (!sink.write(text.data(), text.size())) return false;
              ++from;
            }
          }
          sink.done();
          return true;
        });
  }

  // {"method","path","status","body"} with optional "delayMs", "text" (a body sent as it is)
  // and "unreachable" (the answer sends the client where nothing listens).
  void route(const httplib::Request& req, httplib::Response& res) {
    const auto spec = parse_json(req.body);
    if (!network_ || !spec || !spec->is_object()) {
      res.status = 400;
      return;
    }
    test::FakeReply reply;
    if (spec->value("unreachable", false)) {
      reply = test::FakeReply::unreachable();
    } else if (spec->contains("text")) {
      reply = test::FakeReply::text(spec->value("status", 200), (*spec)["text"].get<std::string>());
    } else {
      reply = test::FakeReply::json(spec->value("status", 200), spec->value("body", json(nullptr)));
    }
    reply.delay = std::chrono::milliseconds(spec->value("delayMs", 0));
    network_->api().reply(spec->value("method", "GET"), spec->value("path", "/"), reply);
    res.set_content("{}", "application/json");
  }

  // {"host","path","text","type"}: a file on the content or vendor hosts; without "text" removed.
  void content(const httplib::Request& req, httplib::Response& res) {
    const auto spec = parse_json(req.body);
    if (!network_ || !spec || !spec->is_object()) {
      res.status = 400;
      return;
    }
    const std::string host = spec->value("host", "cdn.quorvane.net");
    const std::string path = spec->value("path", "/");
    if (spec->contains("text"))
      network_->content().add(host, path, (*spec)["text"].get<std::string>(), spec->value("type", "application/json"));
    else
      network_->content().remove(host, path);
    res.set_content("{}", "application/json");
  }

  ScriptedNetwork* network_;
  sample::SampleNetwork* sample_;
  PageShell shell_;
  std::unique_ptr<AppState> state_;
  std::unique_ptr<CommandRunner> runner_;
  std::unique_ptr<Dispatcher> dispatcher_;
  std::vector<std::unique_ptr<CommandRunner>> retired_runners_;
  std::vector<std::unique_ptr<AppState>> retired_states_;
  AppConfig config_;
  std::mutex main_thread_;
  std::mutex calls_mutex_;
  json calls_ = json::array();
  std::atomic<bool> stopping_{false};
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace
}  // namespace quorvane::page_test

int main(int argc, char** argv) {
  using namespace quorvane;
  const bool use_sample = argc == 3 && std::string_view(argv[2]) == "--sample";
  if (argc != 2 && !use_sample) {
    std::cerr << "usage: page_host CACHE_DIR [--sample]\n";
    return 2;
  }
  try {
    const std::filesystem::path cache = argv[1];
    std::filesystem::create_directories(cache);
    std::unique_ptr<page_test::ScriptedNetwork> scripted;
    std::unique_ptr<sample::SampleNetwork> sample;
    std::unique_ptr<test::ScopedTransport> transport;
    std::string api_base;
    if (use_sample) {
      sample = std::make_unique<sample::SampleNetwork>();
      if (auto seeded = sample->seed(data_dir()); !seeded) throw std::runtime_error(seeded.error());
      api_base = sample->api_base();
    } else {
      scripted = std::make_unique<page_test::ScriptedNetwork>(cache);
      transport = std::make_unique<test::ScopedTransport>(test::connect_all_known_hosts(scripted->content().server()));
      api_base = scripted->api().base_url();
    }
    setenv("QUORVANE_API", api_base.c_str(), 1);
    unsetenv("QUORVANE_CDN");
    if (!use_sample) unsetenv("QUORVANE_UPDATE_URL");
    page_test::PageHost host(scripted.get(), sample.get());
    std::cout << nlohmann::json({{"url", host.url()}, {"home", data_dir().string()}, {"api", api_base}}).dump()
              << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
  } catch (const std::exception& error) {
    std::cerr << "page_host: " << error.what() << std::endl;
    return 1;
  }
  return 0;
}
