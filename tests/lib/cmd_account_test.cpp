// The sign-in and content commands against the fake API: session restore and sign-out on and
// off line, the sanitised news and manifest paths, the answers passed through.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "api/session.hpp"
#include "lib/dispatcher_support.hpp"
#include "support/fake_api.hpp"
#include "support/temp_dir.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using test::CommandRig;
using test::FakeReply;
namespace api_path = test::api_path;

struct AccountRig {
  AccountRig() : home_env("QUORVANE_HOME", home.path().string()), rig(api.base_url()) {}

  // Signs in through the command, leaving "session.bin" behind.
  void sign_in() {
    api.reply("POST", api_path::kLogin, 200, test::token_answer("access-1", "refresh-1", {{"username", "Steve"}}));
    auto user = rig.call("auth_login", {{"login", "Steve"}, {"password", "correct-horse"}});
    ASSERT_TRUE(user) << user.error();
    ASSERT_EQ((*user)["username"], "Steve");
    ASSERT_TRUE(fs::exists(session_file()));
    api.clear_log();
  }

  test::ScopedKeyFileStore keys;
  test::TempDir home;
  test::ScopedEnv home_env;
  test::FakeApi api;
  CommandRig rig;
};

// A call of the player's whose tokens from the rig's address are held back until the player has
// switched the address to new_base; release() then lets the old address's answer arrive.
struct CallAcrossASwitch {
  const char* command;
  Json args;
  const char* held_path;  // the request whose answer carries the old address's tokens
  bool signed_in_before;
};

struct HeldAcrossASwitch {
  explicit HeldAcrossASwitch(const Json& user)
      : held(FakeReply::json(200, test::token_answer("access-old", "refresh-old", user))) {}
  test::HeldReply held;
  std::future<Result<Json>> pending;
};

void start_across_a_switch(AccountRig& a, const CallAcrossASwitch& call, const std::string& new_base,
                           HeldAcrossASwitch& out) {
  if (call.signed_in_before) a.sign_in();
  a.api.reply("GET", api_path::kMe, FakeReply::empty(401));
  a.api.handle("POST", call.held_path, out.held.handler());
  out.pending = a.rig.start(call.command, call.args);
  ASSERT_TRUE(out.held.wait_for_request());
  ASSERT_TRUE(a.rig.call("save_settings", {{"settings", {{"api_url", new_base}}}}));
}

TEST(AccountCommands, ThePasswordReachesOnlyTheSignInRequest) {
  AccountRig a;
  const std::string password = "pw-7f3a9c-never-shown";
  a.api.reply("POST", api_path::kLogin, 401, {{"message", "wrong password"}});
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  auto refused = a.rig.call("auth_login", {{"login", "Steve"}, {"password", password}});
  auto mistyped = a.rig.call("auth_login", {{"login", password}, {"password", 5}});
  const std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  ASSERT_FALSE(refused);
  ASSERT_FALSE(mistyped);
  EXPECT_EQ(refused.error().find(password), std::string::npos);
  EXPECT_EQ(mistyped.error().find(password), std::string::npos);
  EXPECT_EQ(out.find(password), std::string::npos);
  ASSERT_EQ(a.api.count("POST", api_path::kLogin), 1u);
  EXPECT_NE(a.api.requests_to("POST", api_path::kLogin).front().body.find(password), std::string::npos);
}

TEST(AccountCommands, RestoreWithoutStoredSessionAnswersNullAndSendsNothing) {
  AccountRig a;
  ASSERT_TRUE(a.rig.keep_session(Session{"access", "refresh", {{"username", "Alex"}}}));
  EXPECT_EQ(a.rig.call("auth_restore").value(), nullptr);
  EXPECT_EQ(a.api.request_count(), 0u);
}

TEST(AccountCommands, RestoreRefreshesOrAnswersNullOnExpiryAndKeepsTheFileWhenOffline) {
  AccountRig a;
  a.sign_in();
  a.api.reply("POST", api_path::kRefresh, 200, test::token_answer("access-2", "refresh-2", {{"username", "Steve"}}));
  EXPECT_EQ(a.rig.call("auth_restore").value()["username"], "Steve");

  a.api.reply("POST", api_path::kRefresh, FakeReply::unreachable());
  auto offline = a.rig.call("auth_restore");
  ASSERT_FALSE(offline);
  EXPECT_NE(offline.error(), kSessionExpired);
  EXPECT_TRUE(fs::exists(session_file()));

  a.api.reply("POST", api_path::kRefresh, 401, {{"message", "expired"}});
  EXPECT_EQ(a.rig.call("auth_restore").value(), nullptr);
  EXPECT_FALSE(fs::exists(session_file()));
}

TEST(AccountCommands, LogoutOfflineStillForgetsTheSession) {
  AccountRig a;
  a.sign_in();
  a.api.reply("POST", api_path::kLogout, FakeReply::unreachable());
  EXPECT_EQ(a.rig.call("auth_logout").value(), nullptr);
  EXPECT_FALSE(fs::exists(session_file()));
  EXPECT_FALSE(
      a.rig.state.api().read([](const std::string&, const std::optional<Session>& s) { return s.has_value(); }));
}

TEST(AccountCommands, MeSendsTheAccessToken) {
  AccountRig a;
  EXPECT_EQ(a.rig.call("auth_me").error(), kSessionExpired);
  a.sign_in();
  a.api.reply("GET", api_path::kMe, 200, {{"data", {{"username", "Steve"}, {"id", 7}}}});
  EXPECT_EQ(a.rig.call("auth_me").value(), (Json{{"username", "Steve"}, {"id", 7}}));
  EXPECT_EQ(a.api.requests_to("GET", api_path::kMe).back().bearer(), "access-1");
}

// The player switches the API address while a sign-in, a restore or a token renewal is on its
// way: the tokens the old address issues must not become the session of the new one, or the
// next authorised call would carry them there.
TEST(AccountCommands, TokensArrivingAfterAnAddressSwitchAreNotKeptForTheNewAddress) {
  const Json user = {{"username", "Steve"}};
  const struct {
    const char* name;
    CallAcrossASwitch call;
    const char* answer;
  } cases[] = {
      {"sign-in",
       {"auth_login", {{"login", "Steve"}, {"password", "correct-horse"}}, api_path::kLogin, false},
       "error: Адресу сервера змінено. Увійдіть знову."},
      {"restore", {"auth_restore", Json::object(), api_path::kRefresh, true}, "null"},
      {"renewal after a 401", {"auth_me", Json::object(), api_path::kRefresh, true}, "error: SESSION_EXPIRED"},
  };
  const auto shown = [](const Result<Json>& answer) { return answer ? answer->dump() : "error: " + answer.error(); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AccountRig a;
    test::FakeApi switched_to;
    switched_to.handle_prefix("GET", "/api/", [&](const test::FakeRequest&) { return FakeReply::json(200, user); });
    HeldAcrossASwitch call(user);
    start_across_a_switch(a, c.call, switched_to.base_url(), call);
    if (HasFatalFailure()) return;
    call.held.release();

    EXPECT_EQ(shown(CommandRig::wait(std::move(call.pending))), c.answer);
    EXPECT_EQ(shown(a.rig.call("auth_me")), "error: SESSION_EXPIRED");
    EXPECT_EQ(switched_to.request_count(), 0u);
  }
}

// The same, when the player has signed in at the new address by the time the old address's
// answer arrives: "session.bin" keeps the new address's sign-in, so the next start finds it.
TEST(AccountCommands, ALateAnswerOfTheOldAddressLeavesTheNewSignInStored) {
  const Json user = {{"username", "Steve"}};
  const Json login = {{"login", "Steve"}, {"password", "correct-horse"}};
  const struct {
    const char* name;
    CallAcrossASwitch call;
  } cases[] = {
      {"sign-in", {"auth_login", login, api_path::kLogin, false}},
      {"restore", {"auth_restore", Json::object(), api_path::kRefresh, true}},
      {"renewal after a 401", {"auth_me", Json::object(), api_path::kRefresh, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AccountRig a;
    test::FakeApi switched_to;
    switched_to.reply("POST", api_path::kLogin, 200, test::token_answer("access-new", "refresh-new", user));
    HeldAcrossASwitch call(user);
    start_across_a_switch(a, c.call, switched_to.base_url(), call);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(a.rig.call("auth_login", login));
    call.held.release();
    (void)CommandRig::wait(std::move(call.pending));  // what it answers is the test above's

    ApiClient next_start(switched_to.base_url());
    EXPECT_TRUE(has_stored_session(next_start));
    switched_to.reply("POST", api_path::kRefresh, 200, test::token_answer("access-2", "refresh-2", user));
    EXPECT_TRUE(refresh_session(next_start));
    std::vector<std::string> tokens_sent;
    for (const auto& sent : switched_to.requests_to("POST", api_path::kRefresh))
      tokens_sent.push_back(sent.json()["refreshToken"]);
    EXPECT_EQ(tokens_sent, std::vector<std::string>{"refresh-new"});
  }
}

TEST(ContentCommands, NewsAndManifestAskForTheSanitisedPaths) {
  AccountRig a;
  a.api.handle_prefix("GET", "/api/",
                      [](const test::FakeRequest&) { return FakeReply::json(200, {{"data", {1, 2}}}); });
  struct Case {
    const char* command;
    Json args;
    const char* target;
  };
  const std::vector<Case> cases = {
      {"api_servers", Json::object(), "/api/launcher/servers?locale=uk"},
      {"api_news", Json::object(), "/api/cms/news?locale=uk"},
      {"api_news", {{"category", nullptr}}, "/api/cms/news?locale=uk"},
      {"api_news", {{"category", ""}}, "/api/cms/news?locale=uk"},
      {"api_news", {{"category", "world news"}}, "/api/cms/news?locale=uk&category=world_news"},
      {"api_news", {{"category", "..."}}, "/api/cms/news?locale=uk&category=server"},
      {"api_news", {{"category", "a&b=c"}}, "/api/cms/news?locale=uk&category=a_b_c"},
      {"api_manifest", {{"buildId", ""}}, "/api/launcher/manifest/server?locale=uk"},
      {"api_manifest", {{"buildId", "../x"}}, "/api/launcher/manifest/_x?locale=uk"},
      {"api_manifest", {{"buildId", "b-17"}}, "/api/launcher/manifest/b-17?locale=uk"},
  };
  for (const auto& c : cases) {
    a.api.clear_log();
    auto answer = a.rig.call(c.command, c.args);
    ASSERT_TRUE(answer) << c.command << " " << answer.error();
    EXPECT_EQ(*answer, Json::array({1, 2})) << c.command;
    ASSERT_EQ(a.api.request_count(), 1u) << c.command;
    EXPECT_EQ(a.api.requests().front().target, c.target) << c.args.dump();
  }
}

TEST(ContentCommands, StatusTextsComeFromTheApiClient) {
  AccountRig a;
  a.api.reply("GET", "/api/launcher/servers", 500, {{"message", "boom"}});
  auto answer = a.rig.call("api_servers");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), status_error_text(500, R"({"message":"boom"})", "servers"));
}

TEST(ContentCommands, DeeplyNestedAnswersAreUnreadable) {
  AccountRig a;
  const std::string nested = std::string(100000, '[') + std::string(100000, ']');
  a.api.handle_prefix("GET", "/api/", [&](const test::FakeRequest&) {
    return FakeReply::text(200, R"({"data":)" + nested + "}", "application/json");
  });
  for (const char* command : {"api_servers", "api_news", "api_manifest"}) {
    auto answer = a.rig.call(command, command == std::string("api_manifest") ? Json{{"buildId", "b"}} : Json::object());
    ASSERT_FALSE(answer) << command;
    EXPECT_EQ(answer.error(), "Сервер повернув некоректну відповідь.") << command;
  }
}

}  // namespace
}  // namespace quorvane
