// A scripted raw HTTP/1.1 server on loopback for download edge cases: each answer can ignore
// Range, wait, stall, drop mid-body or carry any status; it records request headers and the
// peak number of connections and of requests served at once.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <httplib.h>

namespace quorvane::test {

struct RawRequest {
  std::string method;
  std::string target;
  std::multimap<std::string, std::string, httplib::detail::ci> headers;
  // The first header of that name, or "" when absent.
  std::string header(const std::string& name) const;
};

struct RawResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::optional<std::size_t> content_length;  // sent as Content-Length; the body's size when unset
  std::chrono::milliseconds delay{0};         // before the status line
  std::size_t stall_at = std::string::npos;   // body bytes sent before the stall
  std::chrono::milliseconds stall_for{0};
  bool close_after = false;  // close the connection once this answer (or its part) is sent
  // With a piece size set, the body (after any stall) goes out in pieces of that size, one
  // every piece_every: a slow transfer that never stops.
  std::size_t piece = 0;
  std::chrono::milliseconds piece_every{0};
  // The body is sent again and again, with no Content-Length, until the peer goes away or the
  // server stops: a body without end.
  bool endless = false;
  // Sent in place of the status line and headers when set (it ends with its own blank line), for
  // answers no well-formed head can give.
  std::string raw_head;
};

// An answer with that status and no body.
RawResponse status_only(int status);
// A 302 to the address.
RawResponse redirect_to(std::string location);
// Serves content for a request, honouring "Range: bytes=N-": 206 with the rest, 416 when N is
// at or past the end.
RawResponse serve_content(const RawRequest& request, std::string_view content);
// The same answer as a plain 200 whatever the request asks.
RawResponse serve_whole(std::string_view content);

class RawHttpServer {
 public:
  using Handler = std::function<RawResponse(const RawRequest&)>;

  // Binds 127.0.0.1 on a free port and serves each connection on a thread of its own.
  explicit RawHttpServer(Handler handler);
  // Interrupts waits and stalls, closes every connection and joins all threads.
  ~RawHttpServer();
  RawHttpServer(const RawHttpServer&) = delete;
  RawHttpServer& operator=(const RawHttpServer&) = delete;

  int port() const { return port_; }
  // "HOST:PORT:127.0.0.1:OURPORT", for a connect-to list.
  std::string connect_to(std::string_view host, int port) const;
  std::vector<RawRequest> requests() const;
  std::size_t request_count() const;
  std::uint64_t connections_accepted() const { return accepted_.load(); }
  std::uint64_t peak_connections() const { return peak_open_.load(); }
  std::uint64_t peak_requests() const { return peak_serving_.load(); }

 private:
  void accept_loop();
  void serve_connection(int fd);
  bool send_response(int fd, const RawResponse& response);
  bool send_in_pieces(int fd, const RawResponse& response, std::string_view rest);
  // Waits for the duration or until the server stops; false when it stops.
  bool wait_for(std::chrono::milliseconds duration);
  static void raise_peak(std::atomic<std::uint64_t>& peak, std::uint64_t value);

  Handler handler_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;

  mutable std::mutex mutex_;
  std::condition_variable stop_cv_;
  std::vector<std::thread> connection_threads_;
  std::vector<int> open_fds_;
  std::vector<RawRequest> log_;

  std::atomic<std::uint64_t> accepted_{0};
  std::atomic<std::uint64_t> open_{0};
  std::atomic<std::uint64_t> peak_open_{0};
  std::atomic<std::uint64_t> serving_{0};
  std::atomic<std::uint64_t> peak_serving_{0};
};

}  // namespace quorvane::test
