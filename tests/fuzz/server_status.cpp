// A game server's status or login answer, any bytes, through the real reader over a socket pair:
// the reader agrees with an independent reading of the frame (VarInt length, id 0, text of at
// most 0x100000 bytes), never reads past it, gives valid UTF-8, and the message of the day and
// the login reply are read from it as the server check reads them.
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <thread>

#include "fuzz_support.hpp"
#include "ping/protocol.hpp"
#include "ping/server_socket.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "util/utf8.hpp"

namespace {

using namespace quorvane;

// The frame as the protocol defines it, read without the launcher's code.
class Frame {
 public:
  explicit Frame(std::string_view bytes) : bytes_(bytes) {}

  // The raw text of a valid answer, and how many bytes it took; none when invalid.
  std::optional<std::string_view> text() {
    if (!varint()) return std::nullopt;  // the packet length, not otherwise used
    if (const auto id = varint(); !id || *id != 0) return std::nullopt;
    const auto length = varint();
    if (!length || *length > kLargestAnswerText || bytes_.size() - pos_ < *length) return std::nullopt;
    const auto out = bytes_.substr(pos_, *length);
    pos_ += *length;
    return out;
  }
  std::size_t taken() const { return pos_; }

 private:
  std::optional<std::uint32_t> varint() {
    std::uint32_t value = 0;
    for (int index = 0; index < 5 && pos_ < bytes_.size(); ++index) {
      const auto byte = static_cast<unsigned char>(bytes_[pos_++]);
      value |= static_cast<std::uint32_t>(byte & 0x7F) << (7 * index);
      if ((byte & 0x80) == 0) return value;
    }
    return std::nullopt;
  }
  std::string_view bytes_;
  std::size_t pos_ = 0;
};

// Reads what is left until the peer closes: the number of bytes the reader left unread.
std::size_t rest_of(int fd) {
  std::size_t count = 0;
  char buffer[16384];
  for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) count += static_cast<std::size_t>(got);
  return count;
}

// The server's side: sends every byte, then closes; from a thread of its own when the answer
// may not fit the socket's buffer.
class Peer {
 public:
  Peer(int fd, std::string_view bytes) {
    if (bytes.size() <= kInlineSize)
      send_all(fd, bytes);
    else
      thread_ = std::thread(send_all, fd, bytes);
  }
  ~Peer() {
    if (thread_.joinable()) thread_.join();
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

 private:
  static constexpr std::size_t kInlineSize = 65536;
  static void send_all(int fd, std::string_view bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
      const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    ::close(fd);
  }
  std::thread thread_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::as_text(data, size);
  int fds[2];
  fuzz::require(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0, "a socket pair (rig)");
  const Peer peer(fds[1], bytes);
  static const std::atomic<bool> no_cancel{false};
  ServerSocket socket(fds[0], exchange_from_now(no_cancel));
  const auto answer = read_status_packet(socket);
  const std::size_t left = rest_of(fds[0]);
  Frame frame(bytes);
  const auto expected = frame.text();
  fuzz::require(answer.has_value() == expected.has_value(), "the reader accepts exactly the valid frames",
                answer ? "accepted" : answer.error());
  if (!answer) {
    fuzz::require(!answer.error().empty(), "a refused answer has a text");
    return 0;
  }
  fuzz::require(left == bytes.size() - frame.taken(), "the reader takes one frame, nothing after it");
  fuzz::require(is_valid_utf8(*answer), "the answer text is valid UTF-8");
  if (is_valid_utf8(*expected)) fuzz::require(*answer == *expected, "valid UTF-8 is kept as it came");
  // The message of the day of a status answer, and the login reply, as the server check reads them.
  if (const auto status = parse_json(*answer)) {
    const bool has_description = status->is_object() && status->contains("description");
    const std::string motd = chat_text(has_description ? status->at("description") : Json());
    (void)is_sleeping_motd(motd);
    (void)is_transitioning_motd(motd);
    (void)to_lower_unicode(chat_text(*status));
  }
  return 0;
}
