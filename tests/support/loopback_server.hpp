// Loopback HTTP and HTTPS servers for tests (127.0.0.1, port 0), with a request log and a count
// of accepted connections, the test CA, and the transport overrides that send real host names
// to them.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <httplib.h>

#include "util/http.hpp"

namespace quorvane::test {

// A test CA and a server certificate for the maker's domain, "*." the domain, the vendor's six
// official hosts, "foreign.example" and 127.0.0.1; made with the openssl command once per
// build tree and reused by every test.
struct TestPki {
  std::filesystem::path ca_cert;
  std::filesystem::path server_cert;
  std::filesystem::path server_key;
  std::filesystem::path untrusted_ca_cert;  // a second CA that signed nothing we serve
};
const TestPki& test_pki();

// A server's worker pool of a fixed size, counting every accepted connection as it is handed
// over.
class CountingQueue : public httplib::TaskQueue {
 public:
  CountingQueue(std::atomic<std::uint64_t>& connections, std::size_t threads);
  void enqueue(std::function<void()> fn) override;
  void shutdown() override;

 private:
  std::atomic<std::uint64_t>& connections_;
  httplib::ThreadPool pool_;
};

struct RecordedRequest {
  std::string method;
  std::string target;  // path with query
  std::string host;    // the Host header
  std::multimap<std::string, std::string, httplib::detail::ci> headers;
  std::string body;
  std::string header(const std::string& name) const;
};

class LoopbackServer {
 public:
  enum class Scheme { Http, Https };
  explicit LoopbackServer(Scheme scheme = Scheme::Https);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Register routes on this before start(). The pre- and post-routing handlers keep the log:
  // leave them in place.
  httplib::Server& http() { return *server_; }
  // Binds 127.0.0.1 on a free port and serves on a thread until destroyed.
  void start();
  int port() const { return port_; }
  std::string base_url() const;  // "https://127.0.0.1:PORT"
  std::vector<RecordedRequest> requests() const;
  std::size_t request_count() const;
  std::uint64_t connections() const { return connections_.load(); }
  // "HOST:PORT:127.0.0.1:OURPORT", for a connect-to list.
  std::string connect_to(std::string_view host, int port) const;

 private:
  Scheme scheme_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<std::uint64_t> connections_{0};
  mutable std::mutex log_mutex_;
  std::vector<RecordedRequest> log_;
  std::map<const httplib::Request*, std::size_t> pending_;  // requests whose body is not in yet
};

// The connect-to entries for the maker's domain hosts (the domain, "cdn.", "api.") and all six
// vendor hosts, on ports 443 and 80, to the server.
std::vector<std::string> connect_all_known_hosts(const LoopbackServer& server);

// Installs transport overrides (the connect-to list and the test CA) for the scope.
class ScopedTransport {
 public:
  explicit ScopedTransport(std::vector<std::string> connect_to, std::filesystem::path ca_file = test_pki().ca_cert);
  ~ScopedTransport();
  ScopedTransport(const ScopedTransport&) = delete;
  ScopedTransport& operator=(const ScopedTransport&) = delete;

 private:
  TransportOverrides previous_;
};

}  // namespace quorvane::test
