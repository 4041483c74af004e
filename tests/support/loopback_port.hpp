// TCP sockets on 127.0.0.1 at a port the system picks, for the test servers and for addresses
// where nothing listens. Header-only, so the sample network program can use it too.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace quorvane::test {

struct LoopbackSocket {
  int fd;
  int port;
};

// A socket bound to a free loopback port, listening when backlog > 0; throws when it cannot be
// made.
inline LoopbackSocket bind_loopback_socket(int backlog) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      (backlog > 0 && ::listen(fd, backlog) != 0) ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot bind a loopback port");
  }
  return {fd, ntohs(address.sin_port)};
}

// A loopback port that was free a moment ago and has nothing listening on it.
inline int unused_loopback_port() {
  const LoopbackSocket socket = bind_loopback_socket(0);
  ::close(socket.fd);
  return socket.port;
}

}  // namespace quorvane::test
