// Sign-in, refresh, sign-out and the authorised request, against the fake API with a private
// data directory and key file.
#include "api/session.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "api/sealed_file.hpp"
#include "platform/os_error.hpp"
#include "support/fake_api.hpp"
#include "support/temp_dir.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::FakeApi;
using test::FakeReply;
using test::token_answer;
namespace path = test::api_path;

template <class T>
std::string error_of(const Result<T>& result) {
  return result ? "(no error)" : result.error();
}

const json kUser = {{"id", 7}, {"username", "steve"}};
const std::string kPassword = "correct-horse";

class SessionTest : public ::testing::Test {
 protected:
  test::ScopedKeyFileStore keys;
  test::TempDir home;
  test::ScopedEnv data_env{"QUORVANE_HOME", (home / "data").string()};
  FakeApi fake;
  ApiClient api{fake.base_url()};

  fs::path file() const { return home / "data" / "session.bin"; }

  // Signs api in with access token a1 and refresh token r1, then clears the request log.
  void sign_in(ApiClient& client, const std::string& access = "a1", const std::string& refresh = "r1") {
    fake.reply("POST", path::kLogin, 200, token_answer(access, refresh, kUser));
    ASSERT_TRUE(api_login(client, "steve", kPassword));
    fake.clear_log();
  }
  void sign_in() { sign_in(api); }

  Session session() const {
    const auto held = api.read([](const std::string&, const std::optional<Session>& s) { return s; });
    EXPECT_TRUE(held.has_value());
    return held.value_or(Session{});
  }
  bool signed_in() const {
    return api.read([](const std::string&, const std::optional<Session>& s) { return s.has_value(); });
  }
};

TEST_F(SessionTest, SignInSendsTheBodyAndStoresSealedSession) {
  fake.reply("POST", path::kLogin, 200, token_answer("access-abc", "refresh-xyz-0123456789", kUser));

  auto user = api_login(api, "  steve \t", "  pass word  ");
  ASSERT_TRUE(user) << user.error();
  EXPECT_EQ(*user, kUser);

  const auto sent = fake.requests_to("POST", path::kLogin);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, R"x({"clientType":"launcher","deviceName":"Quorvane Launcher 0.6.2 (linux)",)x"
                          R"x("login":"steve","password":"  pass word  "})x");
  EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
  EXPECT_FALSE(sent[0].has_header("Authorization"));

  const Session s = session();
  EXPECT_EQ(s.access_token, "access-abc");
  EXPECT_EQ(s.refresh_token, "refresh-xyz-0123456789");
  EXPECT_EQ(s.user, kUser);
  EXPECT_EQ(current_username(api), "steve");

  struct stat st{};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string bytes = test::read_file(file());
  EXPECT_EQ(bytes.find("refresh-xyz-0123456789"), std::string::npos);
  EXPECT_EQ(bytes.find("access-abc"), std::string::npos);
  EXPECT_TRUE(has_stored_session(api));
}

TEST_F(SessionTest, SignInInputIsCheckedBeforeAnyRequest) {
  const struct {
    const char* login;
    std::string password;
    const char* text;
  } refused[] = {
      {"   ", kPassword, "Введіть логін і пароль."},
      {"", kPassword, "Введіть логін і пароль."},
      {"steve", "", "Введіть логін і пароль."},
      {"steve", "seven77", "Пароль має містити щонайменше 8 символів."},
      {"steve", "пароль7", "Пароль має містити щонайменше 8 символів."},  // 13 bytes, 7 characters
  };
  for (const auto& c : refused) EXPECT_EQ(error_of(api_login(api, c.login, c.password)), c.text) << c.password;
  EXPECT_EQ(fake.request_count(), 0u);

  fake.reply("POST", path::kLogin, 200, token_answer("a", "r"));
  for (const std::string password : {"абвгдеєж", "        "}) {
    ASSERT_TRUE(api_login(api, "steve", password)) << password;
    EXPECT_EQ(fake.requests().back().json()["password"], password);
  }
}

TEST_F(SessionTest, SignInAnswerProblemsKeepThePreviousSession) {
  sign_in();
  const std::string stored = test::read_file(file());
  const struct {
    const char* name;
    FakeReply reply;
    const char* text;
  } cases[] = {
      {"no refresh token", FakeReply::json(200, {{"accessToken", "a2"}}), "Сервер не видав токени входу."},
      {"empty refresh token", FakeReply::json(200, token_answer("a2", "")), "Сервер не видав токени входу."},
      {"refresh token not a text", FakeReply::json(200, {{"accessToken", "a2"}, {"refreshToken", 5}}),
       "Сервер не видав токени входу."},
      {"tokens outside the envelope",
       FakeReply::json(200, {{"data", nullptr}, {"accessToken", "a2"}, {"refreshToken", "r2"}}),
       "Сервер не видав токени входу."},
      {"not JSON", FakeReply::text(200, "ok"), kBadAnswerText},
      {"wrong password", FakeReply::json(401, {{"message", "nope"}}), "Невірний логін або пароль."},
      {"server error", FakeReply::empty(503), "Сервер Quorvane тимчасово недоступний (HTTP 503)."},
  };
  for (const auto& c : cases) {
    fake.reply("POST", path::kLogin, c.reply);
    EXPECT_EQ(error_of(api_login(api, "steve", kPassword)), c.text) << c.name;
    EXPECT_EQ(session().refresh_token, "r1") << c.name;
    EXPECT_EQ(test::read_file(file()), stored) << c.name;
  }

  fake.reply("POST", path::kLogin, 200, token_answer("a3", "r3", kUser, /*enveloped=*/true));
  ASSERT_TRUE(api_login(api, "steve", kPassword));
  EXPECT_EQ(session().refresh_token, "r3");
}

TEST_F(SessionTest, SignInAnswerWithoutUserGivesNull) {
  fake.reply("POST", path::kLogin, 200, {{"accessToken", "a"}, {"refreshToken", "r"}});
  EXPECT_EQ(api_login(api, "steve", kPassword), json(nullptr));
  EXPECT_EQ(current_username(api), std::nullopt);
}

TEST_F(SessionTest, SignInFailsWhenTheSessionFileCannotBeWritten) {
  sign_in();
  test::write_file(home / "blocker", "");
  test::ScopedEnv unwritable("QUORVANE_HOME", (home / "blocker" / "data").string());
  fake.reply("POST", path::kLogin, 200, token_answer("a2", "r2", kUser));

  EXPECT_EQ(error_of(api_login(api, "steve", kPassword)), os_error_text(ENOTDIR));
  EXPECT_EQ(session().refresh_token, "r1");
}

TEST_F(SessionTest, RestoreFromTheFileInAFreshState) {
  sign_in();
  ApiClient restarted(fake.base_url());
  EXPECT_TRUE(has_stored_session(restarted));
  EXPECT_FALSE(current_username(restarted));
  fake.reply("POST", path::kRefresh, 200, token_answer("a2", "r2", {{"username", "alex"}}, /*enveloped=*/true));

  EXPECT_EQ(refresh_session(restarted), json({{"username", "alex"}}));
  const auto sent = fake.requests_to("POST", path::kRefresh);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, R"({"refreshToken":"r1"})");
  EXPECT_FALSE(sent[0].has_header("Authorization"));
  EXPECT_EQ(current_username(restarted), "alex");

  // The rotated token is what the file holds now.
  ApiClient again(fake.base_url());
  ASSERT_TRUE(refresh_session(again));
  EXPECT_EQ(fake.requests_to("POST", path::kRefresh).back().json()["refreshToken"], "r2");
}

TEST_F(SessionTest, NoUsableStoredSessionSendsNothing) {
  EXPECT_FALSE(has_stored_session(api));
  EXPECT_EQ(error_of(refresh_session(api)), kSessionExpired);

  sign_in();
  FakeApi elsewhere;
  ApiClient switched(elsewhere.base_url());  // the player pointed the launcher at another API
  EXPECT_FALSE(has_stored_session(switched));
  EXPECT_EQ(error_of(refresh_session(switched)), kSessionExpired);
  EXPECT_EQ(elsewhere.request_count(), 0u);
  EXPECT_EQ(fake.request_count(), 0u);
  EXPECT_TRUE(fs::exists(file()));

  ApiClient trailing_slash(fake.base_url() + "/");
  EXPECT_TRUE(has_stored_session(trailing_slash));

  test::write_file(file(), "damaged");
  ApiClient damaged(fake.base_url());
  EXPECT_FALSE(has_stored_session(damaged));
  EXPECT_EQ(error_of(refresh_session(damaged)), kSessionExpired);
  EXPECT_EQ(fake.request_count(), 0u);
  EXPECT_EQ(test::read_file(file()), "damaged");
}

// Unsealing the stored session may wait on the Secret Service, while the page's configuration
// and address calls run on the window's thread and need the API state. A pipe in the session
// file's place stands for the slow read: it ends only when the test closes the writing end.
TEST_F(SessionTest, SlowStoredSessionReadHoldsUpNeitherTheAddressNorTheUser) {
  using namespace std::chrono_literals;
  fs::create_directories(file().parent_path());
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0) << os_error_text(errno);
  auto refresh = std::async(std::launch::async, [this] { return refresh_session(api); });
  // The writing end opens once the refresh has opened the reading end; its read then waits.
  int writer = -1;
  for (int tries = 0; writer < 0 && tries < 2000; ++tries) {
    writer = ::open(file().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer < 0) std::this_thread::sleep_for(5ms);
  }
  ASSERT_GE(writer, 0) << "the refresh never read the session file";

  auto answered =
      std::async(std::launch::async, [this] { return std::pair(api.current_api_base(), current_username(api)); });
  const bool in_time = answered.wait_for(10s) == std::future_status::ready;
  ::close(writer);
  EXPECT_TRUE(in_time) << "the API state waited for the session file";
  EXPECT_EQ(answered.get(), std::pair(fake.base_url(), std::optional<std::string>()));
  EXPECT_EQ(error_of(refresh.get()), kSessionExpired);
  EXPECT_EQ(fake.request_count(), 0u);
}

TEST_F(SessionTest, RefusedRefreshEndsTheSession) {
  for (int status : {400, 401}) {
    sign_in();
    fake.reply("POST", path::kRefresh, FakeReply::json(status, {{"message", "revoked"}}));
    EXPECT_EQ(error_of(refresh_session(api)), kSessionExpired) << status;
    EXPECT_FALSE(signed_in()) << status;
    EXPECT_FALSE(fs::exists(file())) << status;
  }
}

TEST_F(SessionTest, FailedRefreshChangesNothing) {
  sign_in();
  const std::string stored = test::read_file(file());
  const struct {
    const char* name;
    FakeReply reply;
    const char* text;
  } cases[] = {
      {"server error", FakeReply::empty(500), "Сервер Quorvane тимчасово недоступний (HTTP 500)."},
      {"forbidden", FakeReply::empty(403), "Доступ заборонено для цього акаунта."},
      {"no tokens", FakeReply::json(200, {{"user", kUser}}), "Сервер не видав токени входу."},
      {"network gone", FakeReply::unreachable(), nullptr},
  };
  for (const auto& c : cases) {
    fake.reply("POST", path::kRefresh, c.reply);
    const std::string text = error_of(refresh_session(api));
    if (c.text)
      EXPECT_EQ(text, c.text) << c.name;
    else
      EXPECT_NE(text.find("з'єднання"), std::string::npos) << c.name << ": " << text;
    EXPECT_EQ(session().refresh_token, "r1") << c.name;
    EXPECT_EQ(test::read_file(file()), stored) << c.name;
  }
}

TEST_F(SessionTest, RefusedOldTokenLeavesANewerStoredSession) {
  sign_in();  // api holds r1
  ApiClient second(fake.base_url());
  sign_in(second, "a2", "r2");  // the file now holds r2
  fake.handle("POST", path::kRefresh, [](const test::FakeRequest& request) {
    return request.json()["refreshToken"] == "r1" ? FakeReply::empty(401)
                                                  : FakeReply::json(200, token_answer("a3", "r3", kUser));
  });

  EXPECT_EQ(error_of(refresh_session(api)), kSessionExpired);
  EXPECT_FALSE(signed_in());
  EXPECT_TRUE(has_stored_session(api));
  ASSERT_TRUE(refresh_session(second));
  EXPECT_EQ(fake.requests_to("POST", path::kRefresh).back().json()["refreshToken"], "r2");
}

TEST_F(SessionTest, AuthorisedRequestRenewsOnceOn401) {
  sign_in();
  fake.handle("GET", path::kMe, [](const test::FakeRequest& request) {
    return request.bearer() == "a2" ? FakeReply::json(200, {{"data", kUser}}) : FakeReply::empty(401);
  });
  fake.reply("POST", path::kRefresh, 200, token_answer("a2", "r2", kUser));

  EXPECT_EQ(authed_request(api, ApiMethod::Get, "/auth/me", std::nullopt, "me"), kUser);
  const auto log = fake.requests();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].bearer(), "a1");
  EXPECT_EQ(log[1].path, path::kRefresh);
  EXPECT_EQ(log[1].json()["refreshToken"], "r1");
  EXPECT_EQ(log[2].bearer(), "a2");
  EXPECT_EQ(session().refresh_token, "r2");
}

TEST_F(SessionTest, AuthorisedRequestRepeatsTheBodyOnResend) {
  sign_in();
  fake.reply_sequence("POST", path::kTicket,
                      {FakeReply::empty(401), FakeReply::json(200, {{"ticket", "t"}, {"stableUuid", "u"}})});
  fake.reply("POST", path::kRefresh, 200, token_answer("a2", "r2"));

  auto ticket = authed_request(api, ApiMethod::Post, "/game/auth/ticket", json{{"serverSlug", "main"}}, "ticket");
  EXPECT_EQ(ticket, json({{"stableUuid", "u"}, {"ticket", "t"}}));
  const auto sent = fake.requests_to("POST", path::kTicket);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].body, R"({"serverSlug":"main"})");
  EXPECT_EQ(sent[1].body, sent[0].body);
}

TEST_F(SessionTest, AuthorisedRequestFailures) {
  const struct {
    const char* name;
    FakeReply me;
    FakeReply refresh;
    const char* text;  // nullptr: the connection text
    bool file_kept;
    const char* refresh_token_after;  // nullptr: signed out
  } cases[] = {
      {"second 401", FakeReply::empty(401), FakeReply::json(200, token_answer("a2", "r2")), kSessionExpired, true,
       "r2"},
      {"refresh refused", FakeReply::empty(401), FakeReply::empty(400), kSessionExpired, false, nullptr},
      {"refresh unreachable", FakeReply::empty(401), FakeReply::unreachable(), nullptr, true, "r1"},
      {"forbidden, no refresh", FakeReply::empty(403), FakeReply::empty(500), "Доступ заборонено для цього акаунта.",
       true, "r1"},
      {"404 by context word", FakeReply::empty(404), FakeReply::empty(500), "Не знайдено на сервері (404).", true,
       "r1"},
  };
  for (const auto& c : cases) {
    sign_in();
    fake.reply("GET", path::kMe, c.me);
    fake.reply("POST", path::kRefresh, c.refresh);
    const std::string text = error_of(authed_request(api, ApiMethod::Get, "/auth/me", std::nullopt, "me"));
    if (c.text)
      EXPECT_EQ(text, c.text) << c.name;
    else
      EXPECT_NE(text.find("з'єднання"), std::string::npos) << c.name << ": " << text;
    EXPECT_EQ(fs::exists(file()), c.file_kept) << c.name;
    if (c.refresh_token_after)
      EXPECT_EQ(session().refresh_token, c.refresh_token_after) << c.name;
    else
      EXPECT_FALSE(signed_in()) << c.name;
    const std::size_t expected_refreshes = c.me.status == 401 ? 1 : 0;
    EXPECT_EQ(fake.count("POST", path::kRefresh), expected_refreshes) << c.name;
  }
}

TEST_F(SessionTest, AuthorisedRequestWithoutSessionSendsNothing) {
  sign_in();
  api.clear_session_memory();  // as when the API address changes: the file stays
  EXPECT_EQ(error_of(authed_request(api, ApiMethod::Get, "/auth/me", std::nullopt, "me")), kSessionExpired);
  EXPECT_EQ(fake.request_count(), 0u);
  EXPECT_EQ(current_username(api), std::nullopt);
  EXPECT_TRUE(fs::exists(file()));
}

TEST_F(SessionTest, SignOutForgetsTheSessionEvenOffline) {
  sign_in();
  api_logout(api);
  const auto sent = fake.requests_to("POST", path::kLogout);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, R"({"refreshToken":"r1"})");
  EXPECT_FALSE(sent[0].has_header("Authorization"));
  EXPECT_FALSE(signed_in());
  EXPECT_FALSE(fs::exists(file()));

  sign_in();
  fake.reply("POST", path::kLogout, FakeReply::unreachable());
  api_logout(api);
  EXPECT_FALSE(signed_in());
  EXPECT_FALSE(fs::exists(file()));

  // With only the stored session, the stored token is sent.
  sign_in();
  ApiClient restarted(fake.base_url());
  fake.reply("POST", path::kLogout, FakeReply::empty(500));
  api_logout(restarted);
  EXPECT_EQ(fake.requests_to("POST", path::kLogout).back().json()["refreshToken"], "r1");
  EXPECT_FALSE(fs::exists(file()));

  api_logout(restarted);  // nothing stored: nothing sent
  EXPECT_EQ(fake.count("POST", path::kLogout), 1u);
}

// A sign-in killed while it wrote "session.bin" leaves a temporary beside it that holds the
// sealed token, still good for a sign-in. Signing out removes every one, however new.
TEST_F(SessionTest, SignOutRemovesEverySessionTemporary) {
  sign_in();
  const std::string sealed = test::read_file(file());
  const fs::path left = home / "data" / ".session.bin.k1LLed";
  const fs::path recent = home / "data" / ".session.bin.n0wNow";
  test::write_file(left, sealed);
  fs::last_write_time(left, fs::file_time_type::clock::now() - std::chrono::hours(1));
  test::write_file(recent, sealed);

  api_logout(api);

  EXPECT_FALSE(fs::exists(file()));
  EXPECT_FALSE(fs::exists(left));
  EXPECT_FALSE(fs::exists(recent));
}

TEST_F(SessionTest, CurrentUsernameOnlyForATextUsername) {
  const struct {
    json user;
    std::optional<std::string> name;
  } cases[] = {
      {{{"username", "steve"}}, "steve"},
      {{{"name", "steve"}}, std::nullopt},
      {{{"username", 42}}, std::nullopt},
      {json::array({"steve"}), std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    fake.reply("POST", path::kLogin, 200, token_answer("a", "r", c.user));
    ASSERT_TRUE(api_login(api, "steve", kPassword));
    EXPECT_EQ(current_username(api), c.name) << c.user.dump();
  }
}

}  // namespace
}  // namespace quorvane
