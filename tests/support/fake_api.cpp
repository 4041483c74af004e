/*
 * Runs an HTTP server on a loopback port in its own thread, logs the requests and answers them
 * from routes the test registers. A request goes through to_fake_request into log_, then dispatch
 * picks a handler and write_reply sends its result. The test and the server's threads share the
 * log and the routes, which mutex_ guards; handlers run outside that lock. HeldReply supplies a
 * handler that blocks until the test releases it.
 */
#include "support/fake_api.hpp"

#include <algorithm>
#include <stdexcept>

namespace quorvane::test {
namespace {

// The method is part of the key, so a prefix route matches its own method only: "GET" and "/items"
// give "GET /items".
std::string route_key(const std::string& method, const std::string& target) { return method + " " + target; }

FakeRequest to_fake_request(const httplib::Request& req) {
  FakeRequest out;
  out.method = req.method;
  out.target = req.target;
  // "/items?page=2" gives the path "/items"; without a query, find returns npos and substr keeps
  // the whole target.
  out.path = req.target.substr(0, req.target.find('?'));
  for (const auto& [name, value] : req.headers) out.headers.emplace(name, value);
  out.body = req.body;
  return out;
}

void write_reply(const FakeReply& reply, httplib::Response& res) {
  if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
  res.status = reply.status;
  for (const auto& [name, value] : reply.headers) res.set_header(name, value);
  if (!reply.body.empty()) res.set_content(reply.body, reply.content_type);
}

}  // namespace

std::string FakeRequest::header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

// With exceptions off, a malformed body gives a discarded value, which is_discarded() tells from
// valid JSON.
nlohmann::json FakeRequest::json() const { return nlohmann::json::parse(body, nullptr, false); }

// The scheme is matched exactly, capital and space included; a missing header or another scheme
// gives an empty string.
std::string FakeRequest::bearer() const {
  const std::string value = header("Authorization");
  const std::string prefix = "Bearer ";
  return value.starts_with(prefix) ? value.substr(prefix.size()) : std::string();
}

FakeReply FakeReply::json(int status, const nlohmann::json& body) {
  FakeReply reply;
  reply.status = status;
  reply.body = body.dump();
  return reply;
}

FakeReply FakeReply::text(int status, std::string body, std::string content_type) {
  FakeReply reply;
  reply.status = status;
  reply.body = std::move(body);
  reply.content_type = std::move(content_type);
  return reply;
}

FakeReply FakeReply::empty(int status) {
  FakeReply reply;
  reply.status = status;
  return reply;
}

// Sends the client on to a port taken from unused_loopback_port, so one that follows redirects
// meets a failed connection there. Status 307 makes it repeat the same method and body.
FakeReply FakeReply::unreachable() {
  FakeReply reply;
  reply.status = 307;
  reply.headers.emplace_back("Location", "http://127.0.0.1:" + std::to_string(unused_loopback_port()) + "/gone");
  return reply;
}

nlohmann::json token_answer(const std::string& access, const std::string& refresh, const nlohmann::json& user,
                            bool enveloped) {
  nlohmann::json answer = {{"accessToken", access}, {"refreshToken", refresh}, {"user", user}};
  if (enveloped) return {{"data", answer}};
  return answer;
}

// Both variables point below dir_, so dir_ has to be constructed before config_ and bus_.
ScopedKeyFileStore::ScopedKeyFileStore()
    : config_("XDG_CONFIG_HOME", dir_.path().string()),
      bus_("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir_ / "no-bus").string()) {}

FakeApi::FakeApi() : server_(std::make_unique<httplib::Server>()) {
  auto serve = [this](const httplib::Request& req, httplib::Response& res) {
    FakeRequest request = to_fake_request(req);
    {
      std::lock_guard lock(mutex_);
      // Logged before dispatch, so a request whose reply is delayed or held can already be seen by
      // the test.
      log_.push_back(request);
    }
    write_reply(dispatch(request), res);
  };
  // The server's own routing lets every target through; the choice among routes is made in
  // dispatch.
  const std::string any = R"(.*)";
  server_->Get(any, serve);
  server_->Post(any, serve);
  server_->Put(any, serve);
  server_->Delete(any, serve);
  server_->Patch(any, serve);
  server_->set_read_timeout(5, 0);
  server_->set_write_timeout(5, 0);
  server_->set_keep_alive_timeout(2);
  // Binding comes before the thread starts, so port_ is settled by the time base_url() can be
  // called.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("fake API: cannot bind 127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() is a no-op until the accept loop runs, so wait for it (bounded).
  for (int i = 0; i < 500 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

FakeApi::~FakeApi() {
  // Stopping makes listen_after_bind return, without which the join would never end.
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string FakeApi::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakeApi::handle(const std::string& method, const std::string& target, Handler handler) {
  std::lock_guard lock(mutex_);
  // Registering the same method and target again replaces the earlier handler.
  exact_[route_key(method, target)] = std::move(handler);
}

void FakeApi::handle_prefix(const std::string& method, const std::string& prefix, Handler handler) {
  std::lock_guard lock(mutex_);
  const std::string key = route_key(method, prefix);
  std::erase_if(prefixes_, [&](const auto& entry) { return entry.first == key; });
  prefixes_.emplace_back(key, std::move(handler));
  // Longest key first, so the first match in find_handler is the most specific: "GET /items/old"
  // is tried before "GET /items".
  std::ranges::sort(prefixes_, [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
}

void FakeApi::reply(const std::string& method, const std::string& target, FakeReply reply) {
  handle(method, target, [reply = std::move(reply)](const FakeRequest&) { return reply; });
}

void FakeApi::reply(const std::string& method, const std::string& target, int status, const nlohmann::json& body) {
  reply(method, target, FakeReply::json(status, body));
}

void FakeApi::reply_sequence(const std::string& method, const std::string& target, std::vector<FakeReply> replies) {
  if (replies.empty()) throw std::invalid_argument("fake API: empty reply sequence");
  struct Sequence {
    std::mutex mutex;
    std::deque<FakeReply> pending;
  };
  // Shared because std::function needs a copyable callable and dispatch copies the handler for
  // each request; the copies must all draw on one queue.
  auto sequence = std::make_shared<Sequence>();
  sequence->pending.assign(replies.begin(), replies.end());
  handle(method, target, [sequence](const FakeRequest&) {
    std::lock_guard lock(sequence->mutex);
    FakeReply next = sequence->pending.front();
    // The last reply stays and repeats: a sequence of 500 and 200 answers 500, 200, 200 and so on.
    if (sequence->pending.size() > 1) sequence->pending.pop_front();
    return next;
  });
}

// The caller must hold mutex_ for as long as it uses the returned pointer, which points into the
// route tables. Exact routes win over prefixes, and one registered with its query wins over the
// bare path.
const FakeApi::Handler* FakeApi::find_handler(const FakeRequest& request) const {
  for (const std::string& target : {request.target, request.path}) {
    if (auto it = exact_.find(route_key(request.method, target)); it != exact_.end()) return &it->second;
  }
  const std::string key = route_key(request.method, request.path);
  for (const auto& [prefix, handler] : prefixes_)
    if (key.starts_with(prefix)) return &handler;
  return nullptr;
}

FakeReply FakeApi::dispatch(const FakeRequest& request) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    // The handler is copied out so that it can run without the lock; one that waits would
    // otherwise block other requests and the test's calls into this object.
    if (const Handler* found = find_handler(request)) handler = *found;
  }
  if (!handler) return FakeReply::json(404, {{"message", "no route"}});
  return handler(request);
}

std::vector<FakeRequest> FakeApi::requests() const {
  std::lock_guard lock(mutex_);
  return log_;
}

std::vector<FakeRequest> FakeApi::requests_to(const std::string& method, const std::string& path) const {
  std::vector<FakeRequest> out;
  // requests() returns a copy of the log, so moving entries out of it leaves log_ intact.
  for (FakeRequest& request : requests())
    if (request.method == method && request.path == path) out.push_back(std::move(request));
  return out;
}

std::size_t FakeApi::count(const std::string& method, const std::string& path) const {
  return requests_to(method, path).size();
}

std::size_t FakeApi::request_count() const {
  std::lock_guard lock(mutex_);
  return log_.size();
}

void FakeApi::clear_log() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

// Handlers share ownership of the state, so one still running can outlive this object.
HeldReply::HeldReply(FakeReply reply) : state_(std::make_shared<State>()) { state_->reply = std::move(reply); }

// Frees a server thread still waiting in the handler, rather than leaving it to the 30 second
// limit.
HeldReply::~HeldReply() { release(); }

FakeApi::Handler HeldReply::handler() const {
  return [state = state_](const FakeRequest&) {
    std::unique_lock lock(state->mutex);
    state->asked = true;
    state->changed.notify_all();
    // The predicate makes a release that came before the request count too: the handler then
    // returns at once. After 30 seconds the reply goes out even if not released.
    state->changed.wait_for(lock, std::chrono::seconds(30), [&] { return state->released; });
    return state->reply;
  };
}

// Gives false when no request comes within 30 seconds. asked is not reset, so once a request has
// arrived later calls return true at once.
bool HeldReply::wait_for_request() const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, std::chrono::seconds(30), [&] { return state_->asked; });
}

void HeldReply::release() {
  std::lock_guard lock(state_->mutex);
  state_->released = true;
  state_->changed.notify_all();
}

}  // namespace quorvane::test
