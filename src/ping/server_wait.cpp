#include "ping/server_wait.hpp"

#include "ping/protocol.hpp"
#include "ping/server_socket.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "util/utf8.hpp"

namespace quorvane {
namespace {

// One status exchange; the message of the day or why it failed.
Result<std::string> query_motd(std::string_view host, std::uint16_t port, const std::atomic<bool>& cancel) {
  auto socket = connect_server(host, port, cancel);
  if (!socket) return fail(socket.error());
  if (auto sent = socket->write_all(handshake_packet(host, port, kNextStateStatus) + status_request_packet()); !sent)
    return fail(sent.error());
  const auto answer = read_status_packet(*socket);
  if (!answer) return fail(answer.error());
  const auto status = parse_json(*answer);
  if (!status) return fail(kInvalidAnswerText);
  const Json* description = json_member(*status, "description");
  return description != nullptr ? chat_text(*description) : std::string();
}

// A login attempt sets a sleeping server waking; its reply when it answered at all.
std::optional<std::string> attempt_wake(std::string_view host, std::uint16_t port, std::string_view player_name,
                                        std::string_view uuid, const std::atomic<bool>& cancel) {
  auto socket = connect_server(host, port, cancel);
  if (!socket) return std::nullopt;
  if (!socket->write_all(handshake_packet(host, port, kNextStateLogin) + login_start_packet(player_name, uuid)))
    return std::nullopt;
  const auto answer = read_status_packet(*socket);
  if (!answer) return std::nullopt;
  const auto reply = parse_json(*answer);
  return reply ? chat_text(*reply) : *answer;
}

bool says_full(std::string_view reply) { return to_lower_unicode(reply).find("максимум") != std::string::npos; }

class ServerWait {
 public:
  ServerWait(const std::atomic<bool>& cancel, const StageProgress& progress, Clock& clock)
      : cancel_(cancel), progress_(progress), clock_(clock), start_(clock.now()) {}

  std::int64_t seconds_passed() const {
    return std::chrono::duration_cast<std::chrono::seconds>(clock_.now() - start_).count();
  }

  // Shows the seconds and sleeps through one pause; an error when the player cancels.
  Result<> pause() {
    progress_(stage::kServer,
              fill("Сервер прокидається… {} с (зазвичай до 1,5 хв)", {std::to_string(seconds_passed())}), 0, 0, 0, 0);
    const auto until = clock_.now() + kServerCheckPause;
    while (clock_.now() < until) {
      if (cancel_.load()) return fail(kCancelledText);
      clock_.sleep_for(kCancelPoll);
    }
    return {};
  }

 private:
  const std::atomic<bool>& cancel_;
  const StageProgress& progress_;
  Clock& clock_;
  Clock::time_point start_;
};

}  // namespace

Result<ServerWaitResult> wait_for_server(std::string_view host, std::uint16_t port, std::string_view player_name,
                                         std::string_view uuid, const std::atomic<bool>& cancel,
                                         const StageProgress& progress, Clock& clock) {
  using Kind = ServerWaitResult::Kind;
  ServerWait wait(cancel, progress, clock);
  for (bool first_check = true;; first_check = false) {
    // A check or wake attempt that fails with the flag raised was cut short by the cancel.
    const auto motd = query_motd(host, port, cancel);
    if (!motd && cancel.load()) return fail(kCancelledText);
    if (!motd && first_check) return ServerWaitResult{Kind::Unreachable, motd.error()};
    if (motd && is_sleeping_motd(*motd)) {
      const auto reply = attempt_wake(host, port, player_name, uuid, cancel);
      if (reply && says_full(*reply)) return ServerWaitResult{Kind::Full, *reply};
      if (!reply && cancel.load()) return fail(kCancelledText);
    } else if (motd && !is_transitioning_motd(*motd)) {
      return ServerWaitResult{Kind::Ready, {}};
    }
    if (wait.seconds_passed() > kLastPauseStartSecs) return ServerWaitResult{Kind::TimedOut, {}};
    if (auto paused = wait.pause(); !paused) return fail(paused.error());
  }
}

}  // namespace quorvane
