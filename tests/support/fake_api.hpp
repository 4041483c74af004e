// A scripted fake of the maker's API on loopback plain HTTP: answers chosen per test for each
// method and path, and a log of every request it received.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "support/loopback_port.hpp"
#include "support/temp_dir.hpp"

namespace quorvane::test {

// The API paths the launcher uses, as the fake sees them (below "/api").
namespace api_path {
inline constexpr const char* kLogin = "/api/auth/login";
inline constexpr const char* kRefresh = "/api/auth/refresh";
inline constexpr const char* kLogout = "/api/auth/logout";
inline constexpr const char* kMe = "/api/auth/me";
inline constexpr const char* kServers = "/api/launcher/servers";
inline constexpr const char* kNews = "/api/cms/news";
inline constexpr const char* kManifestPrefix = "/api/launcher/manifest/";  // + id
inline constexpr const char* kTicket = "/api/game/auth/ticket";
inline constexpr const char* kTelemetry = "/api/launcher/telemetry";
inline constexpr const char* kFilesPrefix = "/api/launcher/files/";  // + id + "/download"
}  // namespace api_path

struct FakeRequest {
  std::string method;
  std::string path;    // without the query
  std::string target;  // path with the query, as sent
  std::multimap<std::string, std::string, httplib::detail::ci> headers;
  std::string body;

  // The first header of that name, or "" when absent.
  std::string header(const std::string& name) const;
  bool has_header(const std::string& name) const { return headers.count(name) > 0; }
  // The body parsed as JSON (discarded value when it is not JSON).
  nlohmann::json json() const;
  // The token of an "Authorization: Bearer ..." header, or "".
  std::string bearer() const;
};

struct FakeReply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  // Waited before answering (bounded by the test; keep it short).
  std::chrono::milliseconds delay{0};

  static FakeReply json(int status, const nlohmann::json& body);
  static FakeReply text(int status, std::string body, std::string content_type = "text/plain");
  static FakeReply empty(int status);
  // A redirect to a loopback port where nothing listens: following it fails in transport,
  // as if the network were gone.
  static FakeReply unreachable();
};

// A sign-in or refresh answer: {"accessToken", "refreshToken", "user"}, optionally under "data".
nlohmann::json token_answer(const std::string& access, const std::string& refresh,
                            const nlohmann::json& user = nlohmann::json::object(), bool enveloped = false);

// Sealing in tests that sign in: no session bus (so no Secret Service) and XDG_CONFIG_HOME in a
// temporary folder, so the session key is a private key file that goes away with the test.
class ScopedKeyFileStore {
 public:
  ScopedKeyFileStore();
  const std::filesystem::path& config_home() const { return dir_.path(); }
  std::filesystem::path key_file() const { return dir_ / "quorvane-launcher" / "session.key"; }

 private:
  TempDir dir_;
  ScopedEnv config_;
  ScopedEnv bus_;
};

class FakeApi {
 public:
  using Handler = std::function<FakeReply(const FakeRequest&)>;

  // Starts serving on 127.0.0.1 at once, on a free port, until destroyed.
  FakeApi();
  ~FakeApi();
  FakeApi(const FakeApi&) = delete;
  FakeApi& operator=(const FakeApi&) = delete;

  int port() const { return port_; }
  std::string base_url() const;  // "http://127.0.0.1:PORT", the API base address

  // Routes. A target with "?" is matched against the whole request target, one without it
  // against the path alone; an exact target beats a path, a path beats a prefix (the longest
  // prefix wins). A later registration for the same key replaces the earlier one.
  // Unrouted requests are answered 404 {"message":"no route"}.
  void reply(const std::string& method, const std::string& target, FakeReply reply);
  void reply(const std::string& method, const std::string& target, int status, const nlohmann::json& body);
  // Replies used in turn, one per request; the last one repeats.
  void reply_sequence(const std::string& method, const std::string& target, std::vector<FakeReply> replies);
  void handle(const std::string& method, const std::string& target, Handler handler);
  void handle_prefix(const std::string& method, const std::string& prefix, Handler handler);

  // The request log, in arrival order.
  std::vector<FakeRequest> requests() const;
  // The logged requests with this method and path (query ignored).
  std::vector<FakeRequest> requests_to(const std::string& method, const std::string& path) const;
  std::size_t count(const std::string& method, const std::string& path) const;
  std::size_t request_count() const;
  void clear_log();

 private:
  FakeReply dispatch(const FakeRequest& request);
  const Handler* find_handler(const FakeRequest& request) const;

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, Handler> exact_;                   // "METHOD target"
  std::vector<std::pair<std::string, Handler>> prefixes_;  // "METHOD prefix"
  std::vector<FakeRequest> log_;
};

// An answer kept back until the test lets it go, so the test can act while a request is on its
// way. The request is answered when released, or at the latest when this object goes away.
class HeldReply {
 public:
  explicit HeldReply(FakeReply reply);
  ~HeldReply();
  HeldReply(const HeldReply&) = delete;
  HeldReply& operator=(const HeldReply&) = delete;

  // The route handler that holds the answer.
  FakeApi::Handler handler() const;
  // True once a request has reached the handler (waits at most 30 s).
  bool wait_for_request() const;
  void release();

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool asked = false;
    bool released = false;
    FakeReply reply;
  };
  std::shared_ptr<State> state_;
};

}  // namespace quorvane::test
