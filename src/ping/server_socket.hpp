// A TCP connection to a game server for one exchange, bounded as a whole by a deadline and cut
// short by the player's cancel, and the reading of one answer packet.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace quorvane {

// The connect, the request and the whole answer of one exchange together.
inline constexpr std::chrono::seconds kServerExchangeTimeout{5};
// How often a wait reads the cancel flag: in the pauses between checks and while a socket waits.
inline constexpr std::chrono::milliseconds kCancelPoll{250};
inline constexpr std::uint32_t kLargestAnswerText = 0x100000;

// What ends an exchange that is not done: its deadline on the steady clock, or a raised cancel.
struct ExchangeLimits {
  std::chrono::steady_clock::time_point deadline;
  const std::atomic<bool>& cancel;
};

// The limits of an exchange that starts now.
ExchangeLimits exchange_from_now(const std::atomic<bool>& cancel);

class ServerSocket {
 public:
  ServerSocket(int fd, ExchangeLimits limits) : fd_(fd), limits_(limits) {}
  ServerSocket(ServerSocket&& other) noexcept : fd_(other.fd_), limits_(other.limits_) { other.fd_ = -1; }
  ServerSocket& operator=(ServerSocket&&) = delete;
  ServerSocket(const ServerSocket&) = delete;
  ~ServerSocket();

  // Both fail with "Скасовано" on a cancel, and with the system's text of a timed-out socket
  // operation once the deadline has passed.
  Result<> write_all(std::string_view bytes);
  Result<std::string> read_exact(std::size_t count);

 private:
  // Waits until the socket is ready for the events, within the limits.
  Result<> await(short events);

  int fd_;
  ExchangeLimits limits_;
};

// Resolves host and port and connects to the first address; the exchange's limits start once
// the address is known.
Result<ServerSocket> connect_server(std::string_view host, std::uint16_t port, const std::atomic<bool>& cancel);
// At most 5 bytes; a fifth byte that announces more is an invalid answer.
Result<std::int32_t> read_varint(ServerSocket& socket);
// Packet length, id 0, text length (at most kLargestAnswerText), then the text as UTF-8.
Result<std::string> read_status_packet(ServerSocket& socket);

}  // namespace quorvane
