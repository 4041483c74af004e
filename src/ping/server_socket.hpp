// A TCP connection to a game server with bounded connect, read and write, and the reading of
// one answer packet.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace quorvane {

inline constexpr std::chrono::seconds kServerConnectTimeout{5};
inline constexpr std::chrono::seconds kServerIoTimeout{5};
inline constexpr std::uint32_t kLargestAnswerText = 0x100000;

class ServerSocket {
 public:
  explicit ServerSocket(int fd) : fd_(fd) {}
  ServerSocket(ServerSocket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  ServerSocket& operator=(ServerSocket&&) = delete;
  ServerSocket(const ServerSocket&) = delete;
  ~ServerSocket();

  Result<> write_all(std::string_view bytes);
  Result<std::string> read_exact(std::size_t count);

 private:
  int fd_;
};

// Resolves host and port, tries the first address within the connect time-out and sets the
// read and write time-outs.
Result<ServerSocket> connect_server(std::string_view host, std::uint16_t port);
// At most 5 bytes; a fifth byte that announces more is an invalid answer.
Result<std::int32_t> read_varint(ServerSocket& socket);
// Packet length, id 0, text length (at most kLargestAnswerText), then the text as UTF-8.
Result<std::string> read_status_packet(ServerSocket& socket);

}  // namespace quorvane
