// The API request shape, the envelope and the status texts, against the fake API.
#include "api/api_client.hpp"

#include <gtest/gtest.h>

#include "support/fake_api.hpp"
#include "support/raw_http_server.hpp"

namespace quorvane {
namespace {

using nlohmann::json;
using test::FakeApi;
using test::FakeReply;

class ApiClientTest : public ::testing::Test {
 protected:
  FakeApi fake;
  ApiClient api{fake.base_url()};
};

// Every answer an unauthorised call can get: the JSON without its envelope, or the player's text
// chosen by status, message and context word.
TEST_F(ApiClientTest, AnswerBecomesJsonOrTheStatusText) {
  const auto body = [](int status, std::string text) {
    return FakeReply::text(status, std::move(text), "application/json");
  };
  const struct {
    FakeReply reply;
    const char* context;
    Result<json> expected;
  } cases[] = {
      {FakeReply::json(200, {{"data", {1, 2}}, {"meta", 1}}), "servers", json{1, 2}},
      {FakeReply::json(200, {{"data", nullptr}}), "servers", json(nullptr)},
      {FakeReply::json(200, {{"items", 1}}), "servers", json{{"items", 1}}},
      {FakeReply::json(200, json::array({"a"})), "servers", json::array({"a"})},
      {FakeReply::json(201, "text"), "servers", json("text")},
      {FakeReply::empty(204), "servers", fail(kBadAnswerText)},
      {FakeReply::text(200, "<html>"), "servers", fail(kBadAnswerText)},
      {body(400, R"({"message":"Password must be longer"})"), "login",
       fail("Пароль має містити щонайменше 8 символів.")},
      {body(400, R"({"message":["The PASSWORD is weak"]})"), "refresh",
       fail("Пароль має містити щонайменше 8 символів.")},
      {body(400, R"({"message":["email must be an email","second"]})"), "login",
       fail("Некоректний запит: email must be an email.")},
      {FakeReply::empty(400), "login", fail("Некоректний запит.")},
      {body(400, R"({"message":[]})"), "login", fail("Некоректний запит.")},
      {body(400, R"({"message":42})"), "login", fail("Некоректний запит.")},
      {body(400, R"({"error":"x"})"), "login", fail("Некоректний запит.")},
      {body(400, R"(["message"])"), "login", fail("Некоректний запит.")},
      {body(400, "not json"), "login", fail("Некоректний запит.")},
      {FakeReply::empty(401), "login", fail("Невірний логін або пароль.")},
      {body(401, R"({"message":"expired"})"), "servers", fail("Сесія завершилась. Увійдіть знову.")},
      {FakeReply::empty(401), "news", fail("Сесія завершилась. Увійдіть знову.")},
      {FakeReply::empty(401), "manifest", fail("Сесія завершилась. Увійдіть знову.")},
      {FakeReply::empty(401), "Login", fail("Сесія завершилась. Увійдіть знову.")},
      {body(403, R"({"message":"banned"})"), "me", fail("Доступ заборонено для цього акаунта.")},
      {FakeReply::empty(404), "manifest", fail("Збірку цього сервера ще не опубліковано.")},
      {body(404, R"({"message":"gone"})"), "news", fail("Не знайдено на сервері (404).")},
      {FakeReply::empty(429), "login", fail("Забагато спроб. Зачекайте хвилину.")},
      {FakeReply::empty(500), "servers", fail("Сервер Quorvane тимчасово недоступний (HTTP 500).")},
      {body(502, R"({"message":"bad gateway"})"), "login", fail("Сервер Quorvane тимчасово недоступний (HTTP 502).")},
      {body(503, R"({"data":1})"), "news", fail("Сервер Quorvane тимчасово недоступний (HTTP 503).")},
      {body(418, R"({"message":"teapot"})"), "servers", fail("Помилка сервера (HTTP 418): teapot")},
      {FakeReply::empty(409), "servers", fail("Помилка сервера (HTTP 409)")},
      {body(409, R"({"message":"Пароль {}"})"), "", fail("Помилка сервера (HTTP 409): Пароль {}")},
  };
  for (const auto& c : cases) {
    fake.reply("GET", "/api/launcher/servers", c.reply);
    const auto got = api_get_json(api, "/launcher/servers?locale=uk", c.context);
    const std::string label = std::to_string(c.reply.status) + " " + c.reply.body + " [" + c.context + "]";
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << label << ": " << (got ? got->dump() : got.error());
    if (got)
      EXPECT_EQ(*got, *c.expected) << label;
    else
      EXPECT_EQ(got.error(), c.expected.error()) << label;
  }
}

TEST_F(ApiClientTest, RequestShapeFollowsTheBaseInUse) {
  fake.reply("GET", "/api/cms/news?locale=uk&category=x", 200, {{"ok", true}});
  fake.reply("POST", "/api/game/auth/ticket", 200, {{"ticket", "t"}});
  api.switch_base(fake.base_url() + "//");
  ASSERT_TRUE(api_get_json(api, "/cms/news?locale=uk&category=x", "news"));
  auto posted = api_request(api.current_api_base(), ApiMethod::Post, "/game/auth/ticket", json{{"serverSlug", "main"}},
                            "access-1");
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->status, 200);
  EXPECT_EQ(posted->base, fake.base_url());

  const auto log = fake.requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].method, "GET");
  EXPECT_EQ(log[0].target, "/api/cms/news?locale=uk&category=x");
  EXPECT_EQ(log[0].header("Accept"), "application/json");
  EXPECT_FALSE(log[0].has_header("Authorization"));
  EXPECT_TRUE(log[0].body.empty());
  EXPECT_EQ(log[1].method, "POST");
  EXPECT_EQ(log[1].header("Accept"), "application/json");
  EXPECT_EQ(log[1].header("Content-Type"), "application/json");
  EXPECT_EQ(log[1].header("Authorization"), "Bearer access-1");
  EXPECT_EQ(log[1].body, R"({"serverSlug":"main"})");

  // The base is read anew for every request.
  FakeApi other;
  other.reply("GET", "/api/launcher/servers", 200, json::array());
  api.switch_base(other.base_url());
  EXPECT_EQ(api_get_json(api, "/launcher/servers?locale=uk", "servers"), json::array());
  EXPECT_EQ(other.request_count(), 1u);
  EXPECT_EQ(fake.request_count(), 2u);
}

TEST_F(ApiClientTest, AnyStatusIsAnAnswerAndTransportFailureIsTheNetworkText) {
  fake.reply("POST", "/api/auth/logout", FakeReply::json(500, {{"message", "down"}}));
  auto answer = api_request(fake.base_url(), ApiMethod::Post, "/auth/logout", json{{"refreshToken", "r"}});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 500);
  EXPECT_EQ(answer->body, R"({"message":"down"})");

  ApiClient offline("http://127.0.0.1:" + std::to_string(test::unused_loopback_port()));
  auto refused = api_get_json(offline, "/launcher/servers?locale=uk", "servers");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("з'єднання"), std::string::npos) << refused.error();
}

// An answer is held in memory whole, so a hostile or broken API can neither grow it without end
// nor keep the player waiting past the time-out by dripping it.
TEST_F(ApiClientTest, AnswerIsBoundedInSizeAndTime) {
  test::RawHttpServer hostile([](const test::RawRequest& request) {
    test::RawResponse endless;
    endless.body = std::string(64 * 1024, '[');
    endless.endless = true;
    if (request.target.starts_with("/api/cms/news")) {
      endless.body = " ";
      endless.piece = 1;
      endless.piece_every = std::chrono::milliseconds(2000);
    }
    return endless;
  });
  ApiClient api("http://127.0.0.1:" + std::to_string(hostile.port()));

  EXPECT_EQ(api_get_json(api, "/launcher/servers?locale=uk", "servers"), fail(kBadAnswerText));

  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(api_get_json(api, "/cms/news?locale=uk", "news"),
            fail("Сервер не відповідає (тайм-аут). Спробуйте пізніше."));
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_GE(waited, std::chrono::seconds(19));
  EXPECT_LT(waited, std::chrono::seconds(25)) << "one time-out of 20 s bounds the whole answer";
}

}  // namespace
}  // namespace quorvane
