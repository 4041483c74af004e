#include "ping/server_socket.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

#include "ping/protocol.hpp"
#include "platform/os_error.hpp"
#include "util/text.hpp"
#include "util/utf8.hpp"

namespace quorvane {
namespace {

constexpr const char* kEndOfStreamText = "з'єднання закрито сервером до кінця відповіді";

struct AddressList {
  addrinfo* head = nullptr;
  ~AddressList() {
    if (head != nullptr) freeaddrinfo(head);
  }
};

std::string resolver_error_text(int code) {
  if (code == EAI_SYSTEM) return last_os_error_text();
  return gai_strerror(code);
}

// Connects a non-blocking socket and waits for the outcome; 0 or the error number.
int connect_within(int fd, const addrinfo& address, std::chrono::milliseconds limit) {
  if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0) return 0;
  if (errno != EINPROGRESS) return errno;
  pollfd waiting{fd, POLLOUT, 0};
  int ready = 0;
  while ((ready = ::poll(&waiting, 1, static_cast<int>(limit.count()))) < 0 && errno == EINTR) {
  }
  if (ready < 0) return errno;
  if (ready == 0) return ETIMEDOUT;
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

void set_io_timeouts(int fd) {
  timeval limit{};
  limit.tv_sec = kServerIoTimeout.count();
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

}  // namespace

ServerSocket::~ServerSocket() {
  if (fd_ >= 0) ::close(fd_);
}

Result<> ServerSocket::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0) return fail(last_os_error_text());
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return {};
}

Result<std::string> ServerSocket::read_exact(std::size_t count) {
  std::string bytes(count, '\0');
  for (std::size_t have = 0; have < count;) {
    const ssize_t got = ::recv(fd_, bytes.data() + have, count - have, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(last_os_error_text());
    if (got == 0) return fail(kEndOfStreamText);
    have += static_cast<std::size_t>(got);
  }
  return bytes;
}

Result<ServerSocket> connect_server(std::string_view host, std::uint16_t port) {
  const std::string host_text(host);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  AddressList addresses;
  const int resolved = ::getaddrinfo(host_text.c_str(), std::to_string(port).c_str(), &hints, &addresses.head);
  if (resolved != 0) return fail(fill("адресу {} не знайдено: {}", {host, resolver_error_text(resolved)}));
  if (addresses.head == nullptr) return fail(fill("адресу {} не знайдено", {host}));

  const addrinfo& first = *addresses.head;
  const int fd = ::socket(first.ai_family, first.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, first.ai_protocol);
  if (fd < 0) return fail(fill("сервер {}:{} недоступний: {}", {host, std::to_string(port), last_os_error_text()}));
  ServerSocket socket(fd);
  if (const int error = connect_within(fd, first, kServerConnectTimeout); error != 0)
    return fail(fill("сервер {}:{} недоступний: {}", {host, std::to_string(port), os_error_text(error)}));
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  set_io_timeouts(fd);
  return socket;
}

Result<std::int32_t> read_varint(ServerSocket& socket) {
  std::uint32_t value = 0;
  for (int index = 0; index < 5; ++index) {
    const auto byte = socket.read_exact(1);
    if (!byte) return fail(byte.error());
    const auto bits = static_cast<unsigned char>((*byte)[0]);
    value |= static_cast<std::uint32_t>(bits & 0x7F) << (7 * index);
    if ((bits & 0x80) == 0) return static_cast<std::int32_t>(value);
  }
  return fail(kInvalidAnswerText);
}

Result<std::string> read_status_packet(ServerSocket& socket) {
  const auto length = read_varint(socket);
  if (!length) return fail(length.error());
  const auto id = read_varint(socket);
  if (!id) return fail(id.error());
  if (*id != 0) return fail(kInvalidAnswerText);
  const auto text_length = read_varint(socket);
  if (!text_length) return fail(text_length.error());
  if (static_cast<std::uint32_t>(*text_length) > kLargestAnswerText) return fail(kInvalidAnswerText);
  const auto text = socket.read_exact(static_cast<std::uint32_t>(*text_length));
  if (!text) return fail(text.error());
  return utf8_lossy(*text);
}

}  // namespace quorvane
