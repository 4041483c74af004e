// The server check and wake-up against a scripted game server on loopback, in virtual time:
// whatever the server answers, the wait ends, checks at most 13 times in at most 195 virtual
// seconds, reports a pause before each one, says "full" only after a wake attempt, and a
// cancel ends it within one poll, in a pause or in the check after it.
#include <fuzzer/FuzzedDataProvider.h>

#include <mutex>
#include <vector>

#include "fuzz_support.hpp"
#include "ping/fake_game_server.hpp"
#include "ping/server_wait.hpp"
#include "ping/virtual_clock.hpp"
#include "util/utf8.hpp"

namespace {

using namespace quorvane;
using Kind = ServerWaitResult::Kind;

constexpr int kMostChecks = 13;  // at 0, 15, ..., 180 s
constexpr int kMostPauses = kMostChecks - 1;
constexpr int kPollsPerPause = 60;  // 15 s in steps of 250 ms

// What the server answers, per check and per wake attempt; the last answer repeats.
struct Script {
  std::vector<std::string> status;
  std::vector<std::optional<std::string>> login;
};

std::mutex script_mutex;
Script script;

template <class T>
T pick(const std::vector<T>& answers, int index, T none) {
  if (answers.empty()) return none;
  return answers[std::min<std::size_t>(static_cast<std::size_t>(index), answers.size() - 1)];
}

test::FakeGameServer& server() {
  static test::FakeGameServer* instance = [] {
    auto* made = new test::FakeGameServer();  // lives for the whole run
    made->status_answer = [](int check) {
      std::lock_guard lock(script_mutex);
      return pick(script.status, check, std::string());
    };
    made->login_answer = [](int attempt) {
      std::lock_guard lock(script_mutex);
      return pick(script.login, attempt, std::optional<std::string>());
    };
    made->start();
    return made;
  }();
  return *instance;
}

// Raw bytes, a text packet, or a text packet of a status answer with that description.
std::string status_answer(FuzzedDataProvider& input) {
  const int mode = input.ConsumeIntegralInRange(0, 2);
  const std::string text = input.ConsumeRandomLengthString(256);
  if (mode == 0) return text;
  return test::text_packet(mode == 1 ? text : test::status_json(text));
}

std::optional<std::string> login_answer(FuzzedDataProvider& input) {
  const int mode = input.ConsumeIntegralInRange(0, 2);
  const std::string text = input.ConsumeRandomLengthString(256);
  if (mode == 0) return std::nullopt;  // closes without a reply
  return mode == 1 ? text : test::text_packet(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const auto cancel_at = input.ConsumeIntegralInRange<int>(0, kMostPauses * kPollsPerPause);  // 0: never
  Script next;
  for (int n = input.ConsumeIntegralInRange(1, 4); n > 0; --n) next.status.push_back(status_answer(input));
  for (int n = input.ConsumeIntegralInRange(0, 3); n > 0; --n) next.login.push_back(login_answer(input));

  auto& game = server();
  {
    std::lock_guard lock(script_mutex);
    script = std::move(next);
  }
  game.forget();
  std::atomic<bool> cancel{false};
  test::VirtualClock clock;
  clock.on_sleep = [&](int sleeps) {
    if (sleeps == cancel_at) cancel = true;
  };
  int reports = 0;
  const StageProgress progress = [&](std::string_view stage, std::string_view, std::uint64_t, std::uint64_t,
                                     std::uint64_t, std::uint64_t) {
    fuzz::require(stage == "server", "the wait reports under the stage \"server\"");
    ++reports;
  };
  const auto result =
      wait_for_server("127.0.0.1", game.port(), "Alex", "0123456789abcdef0123456789abcdef", cancel, progress, clock);

  const int checks = game.status_checks();
  const int logins = static_cast<int>(game.logins().size());
  const int seconds = clock.sleeps() * 250 / 1000;
  fuzz::require(checks >= 1 && checks <= kMostChecks, "at most 13 checks");
  fuzz::require(logins <= checks, "at most one wake attempt per check");
  fuzz::require(seconds <= 195, "the wait ends within 195 virtual seconds");
  fuzz::require(reports <= kMostPauses && clock.sleeps() <= reports * kPollsPerPause,
                "each pause is reported before it starts");
  if (!result) {
    fuzz::require(result.error() == kCancelledText, "the only error is a cancel", result.error());
    fuzz::require(cancel_at > 0 && clock.sleeps() == cancel_at, "a cancel ends the wait at the next poll");
    return 0;
  }
  // A cancel raised during a pause's last poll is seen by the check that follows it.
  fuzz::require(cancel_at == 0 || clock.sleeps() < cancel_at, "a raised cancel is never passed over");
  switch (result->kind) {
    case Kind::Full:
      fuzz::require(logins >= 1, "\"full\" only after a wake attempt");
      fuzz::require(to_lower_unicode(result->text).find("максимум") != std::string::npos,
                    "\"full\" only for a reply that says so", result->text);
      break;
    case Kind::Unreachable:
      fuzz::require(checks == 1 && clock.sleeps() == 0, "unreachable only after the first check, without a pause");
      fuzz::require(!result->text.empty(), "an unreachable server comes with its reason");
      break;
    case Kind::TimedOut:
      fuzz::require(seconds >= 180 && checks == kMostChecks, "a time-out only after the last check at 180 s");
      break;
    case Kind::Ready: break;
  }
  return 0;
}
