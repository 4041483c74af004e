// A check that the server never finishes: an answer that drips one byte at a time, a connect
// that gets no answer. Each check ends at its time-out, and a cancel lands while it waits.
// The pauses between checks run in virtual time; the checks themselves wait in real time.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "ping/fake_game_server.hpp"
#include "ping/server_wait.hpp"
#include "ping/virtual_clock.hpp"
#include "support/loopback_port.hpp"

namespace quorvane {
namespace {

using Kind = ServerWaitResult::Kind;
using test::FakeGameServer;
using test::status_json;
using test::text_packet;
using test::varint_bytes;
using namespace std::chrono_literals;
using Seconds = std::chrono::duration<double>;

constexpr const char* kUuid = "0123456789abcdef0123456789abcdef";
const std::string kSleeping = status_json(R"("Сервер спить")");
const std::string kAwake = status_json(R"("Онлайн")");
// The start of the largest answer the check accepts; its 1 MiB of text then drips in.
const std::string kEndlessAnswer = varint_bytes(0x100004) + varint_bytes(0) + varint_bytes(0x100000);
// Far longer than a check may take, yet a wait that never ends fails here instead of hanging.
constexpr auto kWaitBound = 30s;

// Far over the 250 ms the cancel takes and under the 5 s of the check's time-out, which would
// end the check with another result.
constexpr Seconds kPromptCancel = 2s;

// The server for a scenario: sleeping for `sleeping_checks` checks, then the awake answer.
void answers(FakeGameServer& server, int sleeping_checks) {
  server.status_answer = [=](int check) { return text_packet(check < sleeping_checks ? kSleeping : kAwake); };
}

void status_drips_at(FakeGameServer& server, int check) {
  const auto earlier = server.status_answer;
  server.status_answer = [=](int n) { return n == check ? kEndlessAnswer : earlier(n); };
  server.status_drips = [=](int n) { return n == check; };
}

void first_login_drips(FakeGameServer& server) {
  server.login_answer = [](int) -> std::optional<std::string> { return kEndlessAnswer; };
  server.login_drips = [](int attempt) { return attempt == 0; };
}

struct BoundedWait {
  std::atomic<bool> cancel{false};
  test::VirtualClock clock;
  std::vector<std::string> reports;
  std::future<Result<ServerWaitResult>> running;

  void start(std::uint16_t port) {
    running = std::async(std::launch::async, [this, port] {
      const StageProgress progress = [this](std::string_view, std::string_view message, auto, auto, auto, auto) {
        reports.emplace_back(message);
      };
      return wait_for_server("127.0.0.1", port, "Alex", kUuid, cancel, progress, clock);
    });
  }

  // The wait's result; a wait still running at the bound is a failure, and `unblock` then lets
  // it end so the test reports instead of hanging.
  Result<ServerWaitResult> result(const std::function<void()>& unblock) {
    if (running.wait_for(kWaitBound) != std::future_status::ready) {
      ADD_FAILURE() << "the wait was still running after " << kWaitBound.count() << " s";
      unblock();
    }
    return running.get();
  }
};

// Whether the server began to drip an answer within the bound.
bool wait_for_drip(const FakeGameServer& server) {
  const auto deadline = std::chrono::steady_clock::now() + kWaitBound;
  while (server.dripping_answers() == 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(PingCheckBounds, DrippingAnswerEndsAtTheChecksTimeOut) {
  struct Case {
    const char* name;
    std::function<void(FakeGameServer&)> script;
    ServerWaitResult expected;
    std::vector<std::string> reports;
  };
  const Case cases[] = {
      {"first status answer drips",
       [](FakeGameServer& s) {
         answers(s, 0);
         status_drips_at(s, 0);
       },
       ServerWaitResult{Kind::Unreachable, "Resource temporarily unavailable (os error 11)"},
       {}},
      // The wake attempt is cut off too; the wait goes on to its pause and the next check.
      {"login reply drips",
       [](FakeGameServer& s) {
         answers(s, 1);
         first_login_drips(s);
       },
       ServerWaitResult{Kind::Ready, {}},
       {"Сервер прокидається… 0 с (зазвичай до 1,5 хв)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeGameServer server;
    c.script(server);
    server.start();
    BoundedWait wait;
    const auto started = std::chrono::steady_clock::now();
    wait.start(server.port());
    const auto result = wait.result([&] { server.stop(); });
    const Seconds took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(*result, c.expected) << result->text;
    EXPECT_EQ(wait.reports, c.reports);
    EXPECT_EQ(server.dripping_answers(), 1);
    // One time-out of 5 s, with room for a slow machine.
    EXPECT_LT(took.count(), 10.0);
  }
}

// A port whose listen queue is full: a connect to it gets no answer at all.
class UnansweredPort {
 public:
  UnansweredPort() : listening_(test::bind_loopback_socket(0)) {
    if (::listen(listening_.fd, 0) != 0) throw std::runtime_error("listen failed");
    // The one connection a queue of length 0 holds; a blocking connect returns once it is queued.
    filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(listening_.port));
    if (::connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      throw std::runtime_error("the filler did not connect");
  }
  ~UnansweredPort() {
    ::close(filler_);
    ::close(listening_.fd);
  }
  UnansweredPort(const UnansweredPort&) = delete;
  UnansweredPort& operator=(const UnansweredPort&) = delete;
  std::uint16_t port() const { return static_cast<std::uint16_t>(listening_.port); }

 private:
  test::LoopbackSocket listening_;
  int filler_ = -1;
};

// Raises the cancel while the wait is in a check and expects it to end the wait promptly.
void expect_prompt_cancel(BoundedWait& wait, const std::function<void()>& unblock) {
  const auto cancelled_at = std::chrono::steady_clock::now();
  wait.cancel = true;
  const auto result = wait.result(unblock);
  const Seconds took = std::chrono::steady_clock::now() - cancelled_at;
  EXPECT_EQ(result, Result<ServerWaitResult>(fail("Скасовано")))
      << (result ? "kind " + std::to_string(static_cast<int>(result->kind)) + ": " + result->text : "");
  EXPECT_LT(took, kPromptCancel);
}

TEST(PingCheckBounds, CancelDuringACheckEndsTheWaitPromptly) {
  struct Case {
    const char* name;
    std::function<void(FakeGameServer&)> script;
  };
  const Case cases[] = {
      {"first status answer drips",
       [](FakeGameServer& s) {
         answers(s, 0);
         status_drips_at(s, 0);
       }},
      // Past the time limit a cut check must not read as the end of the wait, which starts the game.
      {"last status answer drips",
       [](FakeGameServer& s) {
         answers(s, 13);
         status_drips_at(s, 12);
       }},
      {"login reply drips",
       [](FakeGameServer& s) {
         answers(s, 1);
         first_login_drips(s);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeGameServer server;
    c.script(server);
    server.start();
    BoundedWait wait;
    wait.start(server.port());
    ASSERT_TRUE(wait_for_drip(server));
    expect_prompt_cancel(wait, [&] { server.stop(); });
  }

  SCOPED_TRACE("connect gets no answer");
  UnansweredPort port;
  BoundedWait wait;
  wait.start(port.port());
  std::this_thread::sleep_for(300ms);  // the check is waiting for its connect by now
  expect_prompt_cancel(wait, [] {});
}

}  // namespace
}  // namespace quorvane
