// An HTTP answer, any bytes, from a loopback server to the launcher's HTTP client, right after a
// well-formed answer on the same client (so the transfer's connection slot has served before):
// the client gives an answer or a transport error and never touches freed memory, a body read
// whole never holds more than its limit, and the client's next request is answered as the
// server answers it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>

#include "fuzz_support.hpp"
#include "util/http.hpp"

namespace {

using namespace quorvane;

constexpr std::size_t kBodyLimit = 64 * 1024;
constexpr std::string_view kNormalBody = "normal";
constexpr std::string_view kNormalAnswer = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\nX-Kind: normal\r\n\r\nnormal";

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// The path of the next request on the connection; empty when the client went away.
std::string next_path(int fd, std::string& pending) {
  char chunk[4096];
  std::size_t end;
  while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
    const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got <= 0) return {};
    pending.append(chunk, static_cast<std::size_t>(got));
  }
  const std::string head = pending.substr(0, end);
  pending.erase(0, end + 4);
  const auto first = head.find(' ');
  const auto second = head.find(' ', first + 1);
  if (first == std::string::npos || second == std::string::npos) return {};
  return head.substr(first + 1, second - first - 1);
}

// Answers "/normal" well and keeps the connection; any other path gets the input's bytes, and
// the connection closes after them, so every answer ends without a wait. Not the rig's
// RawHttpServer: that one keeps a log entry and a thread object for every connection until it
// stops, which a run over millions of inputs cannot afford.
class AnswerServer {
 public:
  AnswerServer() {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    fuzz::require(::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                      ::listen(listen_fd_, 64) == 0 &&
                      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0,
                  "the loopback server listens");
    port_ = ntohs(address.sin_port);
    std::thread([this] { accept_loop(); }).detach();
  }

  int port() const { return port_; }

  void set_answer(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    answer_ = bytes;
  }

 private:
  void accept_loop() {
    for (;;) {
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) std::thread([this, fd] { serve(fd); }).detach();
    }
  }

  void serve(int fd) {
    std::string pending;
    for (std::string path; !(path = next_path(fd, pending)).empty();) {
      if (path == "/normal") {
        if (send_all(fd, kNormalAnswer)) continue;
        break;
      }
      std::string answer;
      {
        std::lock_guard lock(mutex_);
        answer = answer_;
      }
      send_all(fd, answer);
      break;
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
  }

  int listen_fd_ = -1;
  int port_ = 0;
  std::mutex mutex_;
  std::string answer_;
};

// Every host and port goes to the loopback server: redirects to any host stay on this machine.
AnswerServer& server() {
  static AnswerServer* const instance = [] {
    auto* made = new AnswerServer;
    set_transport_overrides({{"::127.0.0.1:" + std::to_string(made->port())}, ""});
    return made;
  }();
  return *instance;
}

void expect_normal_answer(const HttpClient& client, std::string_view when) {
  auto answer = client.get("http://quorvane.net/normal");
  fuzz::require(answer.has_value(), "a well-formed answer is an answer", when);
  fuzz::require(answer->status() == 200, "its status is read", when);
  auto body = answer->read_all(kBodyLimit);
  fuzz::require(body.has_value() && *body == kNormalBody, "its body is read whole", when);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)fuzz::run_dir();
  server().set_answer(fuzz::as_text(data, size));
  auto client = build_http_client("https://quorvane.net", 5);
  fuzz::require(client.has_value(), "a client is built");

  expect_normal_answer(**client, "before the input's answer");
  if (auto answer = (*client)->get("http://quorvane.net/input")) {
    fuzz::require(answer->status() <= 999, "a status has three digits");
    if (auto body = answer->read_all(kBodyLimit))
      fuzz::require(body->size() <= kBodyLimit, "a body read whole stays within its limit");
  } else {
    fuzz::require(!network_error_text(answer.error()).empty(), "a transport error has a text");
  }
  expect_normal_answer(**client, "after the input's answer");
  return 0;
}
