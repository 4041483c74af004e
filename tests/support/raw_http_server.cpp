/*
 * Accepts loopback connections on one thread and serves each on a thread of its own, parsing
 * requests by hand so that an answer can break off, stall or carry a malformed head. A connection
 * thread reads a head, drops the body, logs the request, calls the handler and sends what its
 * response scripts, then repeats while the connection may stay open. One mutex guards the log, the
 * open descriptors and the thread list; the stop flag and the counters are atomic. Shutdown relies
 * on waking every wait first, then joining the acceptor before the connection threads.
 */
#include "support/raw_http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "support/loopback_port.hpp"

namespace quorvane::test {
namespace {

const char* reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

std::string trim_spaces(std::string_view text) {
  const auto begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  const auto end = text.find_last_not_of(" \t\r");
  return std::string(text.substr(begin, end - begin + 1));
}

// Parses the head of a request (request line and headers, without the blank line).
RawRequest parse_head(std::string_view head) {
  RawRequest request;
  std::size_t pos = head.find("\r\n");
  const std::string_view line = head.substr(0, pos);
  const auto first_space = line.find(' ');
  const auto second_space = line.find(' ', first_space + 1);
  request.method = std::string(line.substr(0, first_space));
  request.target = std::string(line.substr(first_space + 1, second_space - first_space - 1));
  // pos stands on the line break before the next header. For "GET /a HTTP/1.1\r\nRange: bytes=5-"
  // it is 15, the header starts at 17, and the next search finds nothing, so the last header runs
  // to the end and the loop stops.
  while (pos != std::string_view::npos && pos + 2 < head.size()) {
    const std::size_t start = pos + 2;
    pos = head.find("\r\n", start);
    const std::string_view header = head.substr(start, pos == std::string_view::npos ? head.npos : pos - start);
    const auto colon = header.find(':');
    if (colon == std::string_view::npos) continue;
    request.headers.emplace(std::string(header.substr(0, colon)), trim_spaces(header.substr(colon + 1)));
  }
  return request;
}

bool send_bytes(int fd, std::string_view data) {
  while (!data.empty()) {
    // Without MSG_NOSIGNAL a client that has hung up would raise SIGPIPE and end the whole test
    // process. A send may take only part of the data, hence the loop.
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The status line and headers; an endless body has no length and ends with the connection.
std::string head_of(const RawResponse& response) {
  std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + reason_phrase(response.status) + "\r\n";
  for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
  // The announced length may differ from the body on purpose: 100 announced with 40 bytes sent
  // leaves the client waiting for 60 more.
  if (!response.endless)
    head += "Content-Length: " + std::to_string(response.content_length.value_or(response.body.size())) + "\r\n";
  return head + "\r\n";
}

}  // namespace

std::string RawRequest::header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

RawResponse status_only(int status) {
  RawResponse response;
  response.status = status;
  return response;
}

RawResponse redirect_to(std::string location) {
  RawResponse response = status_only(302);
  response.headers.emplace_back("Location", std::move(location));
  return response;
}

RawResponse serve_whole(std::string_view content) {
  RawResponse response;
  response.body = std::string(content);
  return response;
}

RawResponse serve_content(const RawRequest& request, std::string_view content) {
  const std::string range = request.header("Range");
  if (!range.starts_with("bytes=")) return serve_whole(content);
  // Skips the six characters of "bytes=" and stops at the dash, so "bytes=100-" gives 100. Nothing
  // after that first number is read.
  const std::size_t offset = std::strtoull(range.c_str() + 6, nullptr, 10);
  RawResponse response;
  if (offset >= content.size()) {
    response.status = 416;
    response.headers.emplace_back("Content-Range", "bytes */" + std::to_string(content.size()));
    return response;
  }
  response.status = 206;
  response.body = std::string(content.substr(offset));
  // The last position is inclusive: ten bytes of content from offset 4 give "bytes 4-9/10" and a
  // body of six bytes.
  response.headers.emplace_back("Content-Range", "bytes " + std::to_string(offset) + "-" +
                                                     std::to_string(content.size() - 1) + "/" +
                                                     std::to_string(content.size()));
  return response;
}

RawHttpServer::RawHttpServer(Handler handler) : handler_(std::move(handler)) {
  const LoopbackSocket listening = bind_loopback_socket(128);
  listen_fd_ = listening.fd;
  port_ = listening.port;
  acceptor_ = std::thread([this] { accept_loop(); });
}

RawHttpServer::~RawHttpServer() {
  {
    // The flag changes under the mutex so that a thread in wait_for() cannot check it, miss the
    // notification and then sleep its full time. The sockets are shut down but not closed: that
    // wakes a blocked recv, while the connection's own thread still does the closing.
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  stop_cv_.notify_all();
  // Once the acceptor is gone no connection thread can be added, so the list taken below is
  // complete.
  acceptor_.join();
  ::close(listen_fd_);
  std::vector<std::thread> threads;
  {
    // The threads are moved out under the lock and joined without it, since each one takes this
    // mutex on its way out and would otherwise wait forever.
    std::lock_guard lock(mutex_);
    threads.swap(connection_threads_);
  }
  for (auto& thread : threads) thread.join();
}

std::string RawHttpServer::connect_to(std::string_view host, int port) const {
  return std::string(host) + ":" + std::to_string(port) + ":127.0.0.1:" + std::to_string(port_);
}

std::vector<RawRequest> RawHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return log_;
}

std::size_t RawHttpServer::request_count() const {
  std::lock_guard lock(mutex_);
  return log_.size();
}

void RawHttpServer::raise_peak(std::atomic<std::uint64_t>& peak, std::uint64_t value) {
  std::uint64_t seen = peak.load();
  // A failed exchange reloads seen, so the loop ends either with this value stored or with another
  // thread's equal or higher one in place.
  while (value > seen && !peak.compare_exchange_weak(seen, value)) {
  }
}

bool RawHttpServer::wait_for(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  return !stop_cv_.wait_for(lock, duration, [this] { return stopping_.load(); });
}

void RawHttpServer::accept_loop() {
  while (!stopping_.load()) {
    pollfd waiting{listen_fd_, POLLIN, 0};
    // The 50 ms limit lets the loop look at the stop flag regularly; a plain blocking accept would
    // keep the destructor waiting.
    if (::poll(&waiting, 1, 50) <= 0) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    // Checked again under the lock: the destructor may already have gone through open_fds_, and a
    // descriptor added after that would never be shut down.
    if (stopping_.load()) {
      ::close(fd);
      break;
    }
    ++accepted_;
    raise_peak(peak_open_, ++open_);
    open_fds_.push_back(fd);
    connection_threads_.emplace_back([this, fd] { serve_connection(fd); });
  }
}

void RawHttpServer::serve_connection(int fd) {
  std::string pending;
  char chunk[16384];
  bool keep_open = true;
  while (keep_open && !stopping_.load()) {
    std::size_t head_end;
    // The buffer is searched before reading, because the previous read may already have brought in
    // the next request.
    while ((head_end = pending.find("\r\n\r\n")) == std::string::npos) {
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) {
        keep_open = false;
        break;
      }
      pending.append(chunk, static_cast<std::size_t>(n));
    }
    if (!keep_open) break;
    RawRequest request = parse_head(std::string_view(pending).substr(0, head_end));
    pending.erase(0, head_end + 4);
    // Request bodies are read and dropped.
    std::size_t body_left = std::strtoull(request.header("Content-Length").c_str(), nullptr, 10);
    while (body_left > 0) {
      if (pending.empty()) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        pending.append(chunk, static_cast<std::size_t>(n));
      }
      const std::size_t take = std::min(body_left, pending.size());
      pending.erase(0, take);
      body_left -= take;
    }
    // Counted until the answer is fully sent, so delays and stalls add to the peak of requests
    // served at once.
    raise_peak(peak_serving_, ++serving_);
    {
      std::lock_guard lock(mutex_);
      log_.push_back(request);
    }
    // Runs without the lock and on several connection threads at once, so a handler with state of
    // its own must guard it.
    const RawResponse response = handler_(request);
    keep_open = send_response(fd, response) && !response.close_after && request.header("Connection") != "close";
    --serving_;
  }
  std::lock_guard lock(mutex_);
  // Removal and closing share one lock with the destructor's shutdown loop, which could otherwise
  // hit a descriptor number already reused for something else.
  std::erase(open_fds_, fd);
  ::close(fd);
  --open_;
}

bool RawHttpServer::send_response(int fd, const RawResponse& response) {
  if (response.delay.count() > 0 && !wait_for(response.delay)) return false;
  if (!send_bytes(fd, response.raw_head.empty() ? head_of(response) : response.raw_head)) return false;
  const std::string_view body = response.body;
  const bool stalls = response.stall_at != std::string::npos;
  // Bytes sent before any pause: with a 100-byte body, stall_at 40 sends 40 now and 60 after the
  // stall, and stall_at 500 is cut to 100. Without a stall, a piece size leaves everything to
  // send_in_pieces().
  const std::size_t first = stalls ? std::min(response.stall_at, body.size()) : response.piece > 0 ? 0 : body.size();
  if (!send_bytes(fd, body.substr(0, first))) return false;
  if (stalls) {
    if (response.stall_for.count() > 0 && !wait_for(response.stall_for)) return false;
    // Drops the connection with the rest of the body unsent, as a transfer cut off midway.
    if (response.close_after) return false;
  }
  if (!send_in_pieces(fd, response, body.substr(first))) return false;
  // An empty body is excluded because repeating it would spin without sending anything.
  while (response.endless && !body.empty() && !stopping_.load())
    if (!send_in_pieces(fd, response, body)) return false;
  return !response.endless;
}

bool RawHttpServer::send_in_pieces(int fd, const RawResponse& response, std::string_view rest) {
  for (std::size_t pos = 0; pos < rest.size();) {
    const std::size_t n = response.piece > 0 ? std::min(response.piece, rest.size() - pos) : rest.size() - pos;
    // An ordinary body starts at once: ten bytes in pieces of 4 go out as 4, 4 and 2 with two
    // pauses. An endless body also pauses before its first piece, or there would be no gap between
    // rounds.
    if ((pos > 0 || response.endless) && response.piece_every.count() > 0 && !wait_for(response.piece_every))
      return false;
    if (!send_bytes(fd, rest.substr(pos, n))) return false;
    pos += n;
  }
  return true;
}

}  // namespace quorvane::test
