// A scripted game server on 127.0.0.1 for the status and login handshake: it records each
// handshake and Login Start and answers with the bytes the test chooses per connection, or
// keeps an answer dripping one byte at a time.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_port.hpp"

namespace quorvane::test {

// Wire helpers written independently of the launcher's own encoder.
inline std::string varint_bytes(std::uint32_t value) {
  std::string out;
  do {
    unsigned char group = value & 0x7F;
    value >>= 7;
    if (value) group |= 0x80;
    out += static_cast<char>(group);
  } while (value);
  return out;
}

// A packet as a server sends it: length, id, then a length-prefixed text.
inline std::string text_packet(const std::string& text, std::uint32_t id = 0) {
  const std::string body = varint_bytes(id) + varint_bytes(static_cast<std::uint32_t>(text.size())) + text;
  return varint_bytes(static_cast<std::uint32_t>(body.size())) + body;
}

inline std::string status_json(const std::string& description_json) {
  return R"({"version":{"name":"1.21.1","protocol":767},"players":{"max":20,"online":0},"description":)" +
         description_json + "}";
}

struct SeenHandshake {
  std::int32_t protocol = 0;
  std::string host;
  std::uint16_t port = 0;
  int next_state = 0;
};

struct SeenLogin {
  std::string name;
  std::string uuid;  // the 16 raw bytes
};

class FakeGameServer {
 public:
  // The bytes answered to the status request of check number n (0-based).
  std::function<std::string(int)> status_answer = [](int) { return text_packet(status_json(R"("A server")")); };
  // The bytes answered to a Login Start; nothing closes the connection without an answer.
  std::function<std::optional<std::string>(int)> login_answer = [](int) { return std::nullopt; };
  // Answers that never end: after their bytes, one more byte every drip_interval until the
  // client goes away or the server stops. By check number and by login attempt number.
  std::function<bool(int)> status_drips = [](int) { return false; };
  std::function<bool(int)> login_drips = [](int) { return false; };
  std::chrono::milliseconds drip_interval{1000};

  FakeGameServer() {
    const test::LoopbackSocket listening = test::bind_loopback_socket(16);
    listen_fd_ = listening.fd;
    port_ = listening.port;
  }
  ~FakeGameServer() { stop(); }
  FakeGameServer(const FakeGameServer&) = delete;
  FakeGameServer& operator=(const FakeGameServer&) = delete;

  void start() {
    thread_ = std::thread([this] { serve(); });
  }
  // Ends a dripping answer and closes the port: later connects are refused.
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listen_fd_ >= 0) ::close(listen_fd_);
    listen_fd_ = -1;
  }
  std::uint16_t port() const { return port_; }

  std::vector<SeenHandshake> handshakes() const {
    std::lock_guard lock(mutex_);
    return handshakes_;
  }
  std::vector<SeenLogin> logins() const {
    std::lock_guard lock(mutex_);
    return logins_;
  }
  int status_checks() const {
    std::lock_guard lock(mutex_);
    return status_count_;
  }
  // Answers that began to drip so far.
  int dripping_answers() const { return dripping_answers_; }
  // Forgets what it saw, so check and attempt numbers start from 0 again (a server kept for
  // many waits).
  void forget() {
    std::lock_guard lock(mutex_);
    handshakes_.clear();
    logins_.clear();
    status_count_ = 0;
  }

 private:
  struct Reader {
    int fd;
    bool ok = true;
    unsigned char byte() {
      char c = 0;
      if (!ok || ::recv(fd, &c, 1, MSG_WAITALL) != 1) ok = false;
      return static_cast<unsigned char>(c);
    }
    std::uint32_t varint() {
      std::uint32_t value = 0;
      for (int i = 0; i < 5 && ok; ++i) {
        const unsigned char b = byte();
        value |= static_cast<std::uint32_t>(b & 0x7F) << (7 * i);
        if (!(b & 0x80)) break;
      }
      return value;
    }
    std::string bytes(std::size_t n) {
      std::string out;
      for (std::size_t i = 0; i < n && ok; ++i) out += static_cast<char>(byte());
      return out;
    }
  };

  void serve() {
    while (!stop_) {
      pollfd waiting{listen_fd_, POLLIN, 0};
      if (::poll(&waiting, 1, 50) <= 0) continue;
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      timeval limit{2, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      handle(fd);
      ::close(fd);
    }
  }

  void handle(int fd) {
    Reader in{fd};
    in.varint();  // packet length
    in.varint();  // packet id
    SeenHandshake seen;
    seen.protocol = static_cast<std::int32_t>(in.varint());
    seen.host = in.bytes(in.varint());
    const std::string port_bytes = in.bytes(2);
    seen.port = port_bytes.size() == 2 ? static_cast<std::uint16_t>(static_cast<unsigned char>(port_bytes[0]) << 8 |
                                                                    static_cast<unsigned char>(port_bytes[1]))
                                       : 0;
    seen.next_state = static_cast<int>(in.varint());
    if (!in.ok) return;
    std::string answer;
    bool drips = false;
    if (seen.next_state == 1) {
      in.varint();
      in.varint();  // the empty status request
      std::lock_guard lock(mutex_);
      handshakes_.push_back(seen);
      drips = status_drips(status_count_);
      answer = status_answer(status_count_++);
    } else {
      in.varint();
      in.varint();
      SeenLogin login;
      login.name = in.bytes(in.varint());
      login.uuid = in.bytes(16);
      std::lock_guard lock(mutex_);
      handshakes_.push_back(seen);
      logins_.push_back(login);
      const int attempt = static_cast<int>(logins_.size()) - 1;
      const auto reply = login_answer(attempt);
      if (!reply) return;
      drips = login_drips(attempt);
      answer = *reply;
    }
    ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
    if (drips) drip(fd);
  }

  void drip(int fd) {
    ++dripping_answers_;
    auto next = std::chrono::steady_clock::now() + drip_interval;
    while (!stop_) {
      pollfd client{fd, POLLIN, 0};
      if (::poll(&client, 1, 20) != 0) return;  // the client closed its end
      if (std::chrono::steady_clock::now() < next) continue;
      if (::send(fd, "x", 1, MSG_NOSIGNAL) != 1) return;
      next += drip_interval;
    }
  }

  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<SeenHandshake> handshakes_;
  std::vector<SeenLogin> logins_;
  int status_count_ = 0;
  std::atomic<int> dripping_answers_{0};
};

}  // namespace quorvane::test
