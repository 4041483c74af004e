// Loopback servers with a request log and a count of accepted connections.
#include "support/loopback_server.hpp"

#include <chrono>
#include <stdexcept>
#include <thread>

#include "util/build_info.hpp"
#include "util/source_policy.hpp"

namespace quorvane::test {
namespace {

// Enough workers that a batch of parallel downloads never waits for a free one.
constexpr std::size_t kServerThreads = 32;

std::unique_ptr<httplib::Server> make_server(LoopbackServer::Scheme scheme) {
  if (scheme == LoopbackServer::Scheme::Http) return std::make_unique<httplib::Server>();
  const TestPki& pki = test_pki();
  // The TLS constructor does not throw on a certificate or key it cannot load and only remembers
  // the failure, so is_valid() is asked here. Otherwise the trouble would show up later, as a
  // server that never starts.
  auto server = std::make_unique<httplib::SSLServer>(pki.server_cert.c_str(), pki.server_key.c_str());
  if (!server->is_valid()) throw std::runtime_error("the test server certificate cannot be loaded");
  return server;
}

}  // namespace

CountingQueue::CountingQueue(std::atomic<std::uint64_t>& connections, std::size_t threads)
    : connections_(connections), pool_(threads) {}

// httplib enqueues one task per accepted connection, not per request, so five requests over one
// kept-alive connection add 1 to the count.
void CountingQueue::enqueue(std::function<void()> fn) {
  connections_.fetch_add(1);
  pool_.enqueue(std::move(fn));
}

void CountingQueue::shutdown() { pool_.shutdown(); }

std::string RecordedRequest::header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

LoopbackServer::LoopbackServer(Scheme scheme) : scheme_(scheme), server_(make_server(scheme)) {
  // httplib takes ownership of the returned queue and deletes it when listening ends; the counter
  // belongs to this object and outlives it.
  server_->new_task_queue = [this] { return new CountingQueue(connections_, kServerThreads); };
  server_->set_keep_alive_timeout(2);
  // Requests are logged as soon as their headers are in, so a handler that never answers is
  // still seen; the body is filled in once it has been read.
  server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
    std::lock_guard lock(log_mutex_);
    // The index is taken before the push, so with three entries logged the new one is 3. An index
    // stays right when the vector grows, where a pointer to the entry would not.
    pending_[&req] = log_.size();
    log_.push_back({req.method, req.target, req.get_header_value("Host"), req.headers, {}});
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server_->set_post_routing_handler([this](const httplib::Request& req, httplib::Response&) {
    std::lock_guard lock(log_mutex_);
    auto it = pending_.find(&req);
    if (it == pending_.end()) return;
    log_[it->second].body = req.body;
    // The entry must go, because a later request can sit at the same address and would be taken
    // for this one.
    pending_.erase(it);
  });
}

LoopbackServer::~LoopbackServer() {
  // The serving thread returns only after stop(), so joining first would hang. A server that was
  // never started has no thread to join.
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

void LoopbackServer::start() {
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // Waits at most 500 times 10 ms, about 5 seconds, for the thread to begin serving.
  for (int i = 0; i < 500 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!server_->is_running()) throw std::runtime_error("the loopback server did not start");
}

std::string LoopbackServer::base_url() const {
  return std::string(scheme_ == Scheme::Https ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::vector<RecordedRequest> LoopbackServer::requests() const {
  std::lock_guard lock(log_mutex_);
  return log_;
}

std::size_t LoopbackServer::request_count() const {
  std::lock_guard lock(log_mutex_);
  return log_.size();
}

std::string LoopbackServer::connect_to(std::string_view host, int port) const {
  return std::string(host) + ":" + std::to_string(port) + ":127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> connect_all_known_hosts(const LoopbackServer& server) {
  const std::string domain = kMakerDomain;
  std::vector<std::string> hosts = {domain, "cdn." + domain, "api." + domain};
  for (const char* host : kGameHosts) hosts.emplace_back(host);
  std::vector<std::string> entries;
  // Both ports of each host lead to the one server, whichever scheme it speaks.
  for (const auto& host : hosts)
    for (int port : {443, 80}) entries.push_back(server.connect_to(host, port));
  return entries;
}

}  // namespace quorvane::test
