// The server check and wake-up against a scripted game server, in virtual time.
#include <gtest/gtest.h>

#include <mutex>

#include "ping/fake_game_server.hpp"
#include "ping/server_wait.hpp"
#include "ping/virtual_clock.hpp"

namespace quorvane {
namespace {

using Kind = ServerWaitResult::Kind;
using test::FakeGameServer;
using test::status_json;
using test::text_packet;

constexpr const char* kUuid = "0123456789abcdef0123456789abcdef";
const std::string kSleeping = R"({"text":"","extra":[{"text":"Сервер спить"}]})";

struct Reports {
  std::mutex mutex;
  std::vector<std::string> messages;
  StageProgress callback = [this](std::string_view stage, std::string_view message, std::uint64_t, std::uint64_t,
                                  std::uint64_t, std::uint64_t) {
    std::lock_guard lock(mutex);
    EXPECT_EQ(stage, "server");
    messages.emplace_back(message);
  };
};

std::string waking(int seconds) {
  return "Сервер прокидається… " + std::to_string(seconds) + " с (зазвичай до 1,5 хв)";
}

struct WaitRun {
  FakeGameServer server;
  test::VirtualClock clock;
  std::atomic<bool> cancel{false};
  Reports reports;

  Result<ServerWaitResult> run(std::string host = "127.0.0.1") {
    server.start();
    return wait_for_server(host, server.port(), "Alex", kUuid, cancel, reports.callback, clock);
  }
};

TEST(PingWait, AwakeServerIsReadyAtOnce) {
  WaitRun w;
  const auto result = w.run();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->kind, Kind::Ready);
  ASSERT_EQ(w.server.handshakes().size(), 1u);
  const auto handshake = w.server.handshakes()[0];
  EXPECT_EQ(handshake.protocol, 767);
  EXPECT_EQ(handshake.host, "127.0.0.1");
  EXPECT_EQ(handshake.port, w.server.port());
  EXPECT_EQ(handshake.next_state, 1);
  EXPECT_TRUE(w.reports.messages.empty());
  EXPECT_EQ(w.clock.sleeps(), 0);
}

TEST(PingWait, EmptyOrMissingDescriptionIsReady) {
  for (const std::string& status :
       {std::string(R"({"version":{}})"), status_json(R"({"text":""})"), std::string("[1]")}) {
    WaitRun w;
    w.server.status_answer = [&](int) { return text_packet(status); };
    const auto result = w.run();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->kind, Kind::Ready) << status;
  }
}

TEST(PingWait, SleepingServerGetsOneLoginPerCheckAndWakingMessagesBeforePauses) {
  WaitRun w;
  w.server.status_answer = [](int check) {
    return text_packet(status_json(check < 2 ? kSleeping : R"("Ласкаво просимо")"));
  };
  const auto result = w.run();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->kind, Kind::Ready);
  EXPECT_EQ(w.server.status_checks(), 3);
  const auto logins = w.server.logins();
  ASSERT_EQ(logins.size(), 2u);
  EXPECT_EQ(logins[0].name, "Alex");
  EXPECT_EQ(logins[0].uuid, std::string("\x01\x23\x45\x67\x89\xab\xcd\xef\x01\x23\x45\x67\x89\xab\xcd\xef"));
  EXPECT_EQ(w.reports.messages, (std::vector<std::string>{waking(0), waking(15)}));
  const auto handshakes = w.server.handshakes();
  ASSERT_EQ(handshakes.size(), 5u);
  EXPECT_EQ(handshakes[1].next_state, 2);
}

TEST(PingWait, MessageOfTheDayDecidesBetweenWakeWaitAndReady) {
  struct Case {
    std::string description;
    std::size_t logins;  // wake attempts before the server turns ready
  };
  const Case cases[] = {
      {R"("SLEEPING")", 1},
      {R"("💤")", 1},
      {R"("⏳ Зачекайте")", 0},
      {R"("Сервер прокидається")", 0},
      {R"({"text":"Сервер засинає"})", 0},
  };
  for (const auto& c : cases) {
    WaitRun w;
    w.server.status_answer = [&](int check) {
      return text_packet(status_json(check == 0 ? c.description : R"("Онлайн")"));
    };
    const auto result = w.run();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->kind, Kind::Ready) << c.description;
    EXPECT_EQ(w.server.logins().size(), c.logins) << c.description;
    EXPECT_EQ(w.reports.messages, std::vector<std::string>{waking(0)}) << c.description;
  }
}

TEST(PingWait, FullServerStopsWithItsOwnText) {
  WaitRun w;
  w.server.status_answer = [](int) { return text_packet(status_json(kSleeping)); };
  w.server.login_answer = [](int attempt) -> std::optional<std::string> {
    if (attempt == 0) return text_packet(R"({"text":"Сервер запускається"})");
    return text_packet(R"({"text":"Досягнуто максимум гравців"})");
  };
  const auto result = w.run();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, (ServerWaitResult{Kind::Full, "Досягнуто максимум гравців"}));
  EXPECT_EQ(w.server.logins().size(), 2u);
  EXPECT_EQ(w.reports.messages, std::vector<std::string>{waking(0)});
}

TEST(PingWait, RawLoginReplyCountsAsText) {
  WaitRun w;
  w.server.status_answer = [](int) { return text_packet(status_json(kSleeping)); };
  w.server.login_answer = [](int) -> std::optional<std::string> { return text_packet("МАКСИМУМ гравців"); };
  EXPECT_EQ(w.run().value(), (ServerWaitResult{Kind::Full, "МАКСИМУМ гравців"}));
}

TEST(PingWait, InvalidFirstAnswerIsUnreachable) {
  const std::string cases[] = {
      text_packet(status_json(R"("x")"), 1),
      test::varint_bytes(5) + test::varint_bytes(0) + test::varint_bytes(0x100001),
      text_packet("not json"),
      std::string("\x80\x80\x80\x80\x80"),
  };
  for (const auto& answer : cases) {
    WaitRun w;
    w.server.status_answer = [&](int) { return answer; };
    EXPECT_EQ(w.run().value(), (ServerWaitResult{Kind::Unreachable, "некоректна відповідь сервера"}));
    EXPECT_EQ(w.clock.sleeps(), 0);
  }
}

// Far deeper than any chat component, yet far under the size limit of an answer.
std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(PingWait, DeeplyNestedAnswersCountAsNoJson) {
  WaitRun status;
  status.server.status_answer = [](int) { return text_packet(R"({"description":)" + nested_arrays(60000) + "}"); };
  EXPECT_EQ(status.run().value(), (ServerWaitResult{Kind::Unreachable, "некоректна відповідь сервера"}));

  // A login reply nested so is taken as raw text, which here says the server is full.
  const std::string reply = R"({"text":"Досягнуто максимум гравців","extra":)" + nested_arrays(60000) + "}";
  WaitRun login;
  login.server.status_answer = [](int) { return text_packet(status_json(kSleeping)); };
  login.server.login_answer = [&](int) -> std::optional<std::string> { return text_packet(reply); };
  EXPECT_EQ(login.run().value(), (ServerWaitResult{Kind::Full, reply}));
}

TEST(PingWait, UnresolvableHostAndClosedPortFailAtOnce) {
  WaitRun unresolvable;
  const std::string bad_host = std::string(70, 'x') + ".invalid";  // a label too long to ever be asked for
  const auto named = unresolvable.run(bad_host);
  ASSERT_TRUE(named.has_value());
  EXPECT_EQ(named->kind, Kind::Unreachable);
  EXPECT_TRUE(named->text.starts_with("адресу " + bad_host + " не знайдено")) << named->text;
  EXPECT_EQ(unresolvable.clock.sleeps(), 0);

  std::uint16_t closed_port = 0;
  {
    closed_port = FakeGameServer().port();
  }
  std::atomic<bool> cancel{false};
  Reports reports;
  test::VirtualClock clock;
  const auto closed = wait_for_server("127.0.0.1", closed_port, "Alex", kUuid, cancel, reports.callback, clock);
  ASSERT_TRUE(closed.has_value());
  EXPECT_EQ(*closed, (ServerWaitResult{Kind::Unreachable, "сервер 127.0.0.1:" + std::to_string(closed_port) +
                                                              " недоступний: Connection refused (os error 111)"}));
  EXPECT_EQ(clock.sleeps(), 0);
}

TEST(PingWait, LaterFailedCheckOnlyPausesAgain) {
  WaitRun w;
  w.server.status_answer = [](int check) {
    if (check == 0) return text_packet(status_json(kSleeping));
    if (check == 1) return std::string();  // closes without an answer
    return text_packet(status_json(R"("Онлайн")"));
  };
  EXPECT_EQ(w.run().value().kind, Kind::Ready);
  EXPECT_EQ(w.reports.messages, (std::vector<std::string>{waking(0), waking(15)}));
}

TEST(PingWait, ServerThatKeepsSleepingTimesOutAfterTheLimit) {
  WaitRun w;
  w.server.status_answer = [](int) { return text_packet(status_json(kSleeping)); };
  const auto result = w.run();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->kind, Kind::TimedOut);
  // Pauses begin at 0, 15, ..., 165 s; the check at 180 s is the last.
  EXPECT_EQ(w.reports.messages.size(), 12u);
  EXPECT_EQ(w.reports.messages.back(), waking(165));
  EXPECT_EQ(w.server.status_checks(), 13);
  EXPECT_EQ(w.server.logins().size(), 13u);
  const auto virtual_seconds = w.clock.sleeps() * 250 / 1000;
  EXPECT_GE(virtual_seconds, 180);
  EXPECT_LE(virtual_seconds, 195);
}

TEST(PingWait, CancelDuringThirdPauseReturnsAtTheNextPoll) {
  WaitRun w;
  w.server.status_answer = [](int) { return text_packet(status_json(kSleeping)); };
  int sleeps_at_cancel = -1;
  w.clock.on_sleep = [&](int sleeps) {
    if (w.reports.messages.size() == 3 && sleeps_at_cancel < 0) {
      w.cancel = true;
      sleeps_at_cancel = sleeps;
    }
  };
  const auto result = w.run();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Скасовано");
  EXPECT_EQ(w.clock.sleeps(), sleeps_at_cancel);
  EXPECT_EQ(w.server.status_checks(), 3);
}

}  // namespace
}  // namespace quorvane
