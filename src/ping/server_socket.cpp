#include "ping/server_socket.hpp"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "ping/protocol.hpp"
#include "platform/os_error.hpp"
#include "util/progress.hpp"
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

enum class Readiness { Ready, Cancelled, PastDeadline, Failed };

// Waits for the events in slices of at most kCancelPoll, reading the cancel flag before each;
// Failed leaves poll's error in errno.
Readiness wait_ready(int fd, short events, const ExchangeLimits& limits) {
  for (;;) {
    if (limits.cancel.load()) return Readiness::Cancelled;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(limits.deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Readiness::PastDeadline;
    pollfd waiting{fd, events, 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(std::min(left, kCancelPoll).count()));
    if (ready > 0) return Readiness::Ready;
    if (ready < 0 && errno != EINTR) return Readiness::Failed;
  }
}

// Connects a non-blocking socket and waits for the outcome: 0, ECANCELED when the player
// cancelled, or the error number (ETIMEDOUT once the deadline has passed).
int connect_within(int fd, const addrinfo& address, const ExchangeLimits& limits) {
  if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0) return 0;
  if (errno != EINPROGRESS) return errno;
  const Readiness ready = wait_ready(fd, POLLOUT, limits);
  if (ready == Readiness::Cancelled) return ECANCELED;
  if (ready == Readiness::PastDeadline) return ETIMEDOUT;
  if (ready == Readiness::Failed) return errno;
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

}  // namespace

ExchangeLimits exchange_from_now(const std::atomic<bool>& cancel) {
  return {std::chrono::steady_clock::now() + kServerExchangeTimeout, cancel};
}

ServerSocket::~ServerSocket() {
  if (fd_ >= 0) ::close(fd_);
}

Result<> ServerSocket::await(short events) {
  const Readiness ready = wait_ready(fd_, events, limits_);
  if (ready == Readiness::Cancelled) return fail(kCancelledText);
  // The text of a read or write whose socket time-out has passed.
  if (ready == Readiness::PastDeadline) return fail(os_error_text(EAGAIN));
  if (ready == Readiness::Failed) return fail(last_os_error_text());
  return {};
}

Result<> ServerSocket::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    if (auto ready = await(POLLOUT); !ready) return ready;
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (sent < 0) return fail(last_os_error_text());
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return {};
}

Result<std::string> ServerSocket::read_exact(std::size_t count) {
  std::string bytes(count, '\0');
  for (std::size_t have = 0; have < count;) {
    if (auto ready = await(POLLIN); !ready) return fail(ready.error());
    const ssize_t got = ::recv(fd_, bytes.data() + have, count - have, MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got < 0) return fail(last_os_error_text());
    if (got == 0) return fail(kEndOfStreamText);
    have += static_cast<std::size_t>(got);
  }
  return bytes;
}

Result<ServerSocket> connect_server(std::string_view host, std::uint16_t port, const std::atomic<bool>& cancel) {
  const std::string host_text(host);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  AddressList addresses;
  const int resolved = ::getaddrinfo(host_text.c_str(), std::to_string(port).c_str(), &hints, &addresses.head);
  if (resolved != 0) return fail(fill("адресу {} не знайдено: {}", {host, resolver_error_text(resolved)}));
  if (addresses.head == nullptr) return fail(fill("адресу {} не знайдено", {host}));

  const auto unreachable = [&](int error) {
    return fail(fill("сервер {}:{} недоступний: {}", {host, std::to_string(port), os_error_text(error)}));
  };
  const ExchangeLimits limits = exchange_from_now(cancel);
  const addrinfo& first = *addresses.head;
  const int fd = ::socket(first.ai_family, first.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, first.ai_protocol);
  if (fd < 0) return unreachable(errno);
  ServerSocket socket(fd, limits);
  const int error = connect_within(fd, first, limits);
  if (error == ECANCELED) return fail(kCancelledText);
  if (error != 0) return unreachable(error);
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
