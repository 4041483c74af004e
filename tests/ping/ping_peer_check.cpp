// The server check against an independent implementation of the game protocol: the npm
// package minecraft-protocol as a 1.21.1 server in offline mode (peer/server.mjs), started by
// each test on 127.0.0.1 and stopped at its end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "ping/protocol.hpp"
#include "ping/server_socket.hpp"
#include "ping/server_wait.hpp"
#include "ping/virtual_clock.hpp"
#include "platform/process.hpp"
#include "util/json.hpp"

namespace quorvane {
namespace {

using Kind = ServerWaitResult::Kind;
using namespace std::chrono_literals;

constexpr const char* kUuid = "01234567-89ab-cdef-0123-456789abcdef";

// The peer server as a child process; its standard output is read line by line, bounded.
class PeerServer {
 public:
  PeerServer(const std::string& description_json, const std::string& kick_text) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    read_fd_ = fds[0];
    platform::ProcessSpec spec;
    spec.program = QUORVANE_NODE;
    spec.args = {"server.mjs", description_json, kick_text};
    spec.working_dir = QUORVANE_PING_PEER_DIR;
    spec.stdout_fd = fds[1];
    auto started = platform::spawn_process(spec);
    ::close(fds[1]);
    if (!started) throw std::runtime_error("node did not start: " + started.error());
    process_.emplace(std::move(*started));
    const auto line = next_line(30s);
    if (!line || !line->starts_with("listening ")) {
      stop();
      throw std::runtime_error("peer did not listen");
    }
    port_ = static_cast<std::uint16_t>(std::stoi(line->substr(10)));
  }
  ~PeerServer() { stop(); }
  std::uint16_t port() const { return port_; }

  // The next line the peer printed, waiting at most the limit.
  std::optional<std::string> next_line(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (const auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left <= 0ms) return std::nullopt;
      pollfd waiting{read_fd_, POLLIN, 0};
      if (::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char chunk[512];
      const ssize_t got = ::read(read_fd_, chunk, sizeof chunk);
      if (got <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(got));
    }
  }

 private:
  void stop() {
    if (process_) {
      ::kill(static_cast<pid_t>(process_->pid()), SIGTERM);
      (void)process_->wait();  // it was killed: how it ended says nothing
      process_.reset();
    }
    if (read_fd_ >= 0) ::close(read_fd_);
    read_fd_ = -1;
  }

  int read_fd_ = -1;
  std::optional<platform::Process> process_;
  std::uint16_t port_ = 0;
  std::string buffer_;
};

TEST(PingPeer, StatusRequestGetsTheServersDescription) {
  PeerServer peer(R"({"text":"Quorvane ","extra":[{"text":"Виживання"},{"text":" 1.21.1"}]})", "unused");
  const std::atomic<bool> no_cancel{false};
  auto socket = connect_server("127.0.0.1", peer.port(), no_cancel);
  ASSERT_TRUE(socket.has_value()) << socket.error();
  ASSERT_TRUE(
      socket->write_all(handshake_packet("127.0.0.1", peer.port(), kNextStateStatus) + status_request_packet()));
  const auto answer = read_status_packet(*socket);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  const auto status = parse_json(*answer);
  ASSERT_TRUE(status.has_value()) << *answer;
  EXPECT_EQ(chat_text(status->at("description")), "Quorvane Виживання 1.21.1");
  EXPECT_EQ(status->at("version").at("protocol"), 767);

  test::VirtualClock clock;
  std::atomic<bool> cancel{false};
  const StageProgress progress = [](auto, auto, auto, auto, auto, auto) {};
  const auto waited = wait_for_server("127.0.0.1", peer.port(), "Alex", kUuid, cancel, progress, clock);
  ASSERT_TRUE(waited.has_value());
  EXPECT_EQ(waited->kind, Kind::Ready);
  EXPECT_EQ(clock.sleeps(), 0);
}

TEST(PingPeer, LoginKickOfASleepingServerIsFull) {
  PeerServer peer(R"({"text":"","extra":[{"text":"Сервер спить"}]})", "Досягнуто максимум гравців");
  test::VirtualClock clock;
  std::atomic<bool> cancel{false};
  std::vector<std::string> reports;
  const StageProgress progress = [&](std::string_view, std::string_view message, auto, auto, auto, auto) {
    reports.emplace_back(message);
  };
  const auto waited = wait_for_server("127.0.0.1", peer.port(), "Alex", kUuid, cancel, progress, clock);
  ASSERT_TRUE(waited.has_value());
  EXPECT_EQ(waited->kind, Kind::Full);
  EXPECT_EQ(waited->text, "Досягнуто максимум гравців");
  EXPECT_TRUE(reports.empty());
  // The peer decoded our Login Start: the player name and the UUID's 16 bytes.
  EXPECT_EQ(peer.next_line(10s), std::optional<std::string>(std::string("login Alex ") + kUuid));
}

}  // namespace
}  // namespace quorvane
