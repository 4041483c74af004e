// The API request shape, the envelope and the status texts, against the fake API.
#include "api/api_client.hpp"

#include <gtest/gtest.h>

#include "support/fake_api.hpp"

namespace quorvane {
namespace {

using nlohmann::json;
using test::FakeApi;
using test::FakeReply;

TEST(StatusErrorText, MapsStatusMessageAndContextWord) {
  const struct {
    int status;
    const char* body;
    const char* context;
    const char* text;
  } cases[] = {
      {400, R"({"message":"Password must be longer"})", "login", "Пароль має містити щонайменше 8 символів."},
      {400, R"({"message":["The PASSWORD is weak"]})", "refresh", "Пароль має містити щонайменше 8 символів."},
      {400, R"({"message":["email must be an email","second"]})", "login",
       "Некоректний запит: email must be an email."},
      {400, "", "login", "Некоректний запит."},
      {400, R"({"message":[]})", "login", "Некоректний запит."},
      {400, R"({"message":42})", "login", "Некоректний запит."},
      {400, R"({"error":"x"})", "login", "Некоректний запит."},
      {400, R"(["message"])", "login", "Некоректний запит."},
      {400, "not json", "login", "Некоректний запит."},
      {401, "", "login", "Невірний логін або пароль."},
      {401, R"({"message":"expired"})", "servers", "Сесія завершилась. Увійдіть знову."},
      {401, "", "news", "Сесія завершилась. Увійдіть знову."},
      {401, "", "manifest", "Сесія завершилась. Увійдіть знову."},
      {401, "", "Login", "Сесія завершилась. Увійдіть знову."},
      {403, R"({"message":"banned"})", "me", "Доступ заборонено для цього акаунта."},
      {404, "", "manifest", "Збірку цього сервера ще не опубліковано."},
      {404, R"({"message":"gone"})", "news", "Не знайдено на сервері (404)."},
      {429, "", "login", "Забагато спроб. Зачекайте хвилину."},
      {500, "", "servers", "Сервер Quorvane тимчасово недоступний (HTTP 500)."},
      {502, R"({"message":"bad gateway"})", "login", "Сервер Quorvane тимчасово недоступний (HTTP 502)."},
      {418, R"({"message":"teapot"})", "servers", "Помилка сервера (HTTP 418): teapot"},
      {409, "", "servers", "Помилка сервера (HTTP 409)"},
      {302, R"({"message":"Пароль {}"})", "", "Помилка сервера (HTTP 302): Пароль {}"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(status_error_text(static_cast<std::uint16_t>(c.status), c.body, c.context), c.text)
        << c.status << " " << c.body << " [" << c.context << "]";
}

class ApiClientTest : public ::testing::Test {
 protected:
  FakeApi fake;
  ApiClient api{fake.base_url()};
};

TEST_F(ApiClientTest, GetJsonUnwrapsTheEnvelopeOrFailsWithTheText) {
  const struct {
    const char* name;
    FakeReply reply;
    const char* context;
    Result<json> expected;
  } cases[] = {
      {"data array", FakeReply::json(200, {{"data", {1, 2}}, {"meta", 1}}), "servers", json{1, 2}},
      {"data null", FakeReply::json(200, {{"data", nullptr}}), "servers", json(nullptr)},
      {"object without data", FakeReply::json(200, {{"items", 1}}), "servers", json{{"items", 1}}},
      {"bare array", FakeReply::json(200, json::array({"a"})), "servers", json::array({"a"})},
      {"bare string", FakeReply::json(201, "text"), "servers", json("text")},
      {"204 without a body", FakeReply::empty(204), "servers", fail(kBadAnswerText)},
      {"200 not JSON", FakeReply::text(200, "<html>"), "servers", fail(kBadAnswerText)},
      {"404 manifest", FakeReply::empty(404), "manifest", fail("Збірку цього сервера ще не опубліковано.")},
      {"401 servers", FakeReply::empty(401), "servers", fail("Сесія завершилась. Увійдіть знову.")},
      {"503 news", FakeReply::json(503, {{"data", 1}}), "news", fail("Сервер Quorvane тимчасово недоступний (HTTP 503).")},
  };
  for (const auto& c : cases) {
    fake.reply("GET", "/api/launcher/servers", c.reply);
    EXPECT_EQ(api_get_json(api, "/launcher/servers?locale=uk", c.context), c.expected) << c.name;
  }
}

TEST_F(ApiClientTest, RequestShapeFollowsTheBaseInUse) {
  fake.reply("GET", "/api/cms/news?locale=uk&category=x", 200, {{"ok", true}});
  fake.reply("POST", "/api/game/auth/ticket", 200, {{"ticket", "t"}});
  {
    std::lock_guard lock(api.base_mutex);
    api.base = fake.base_url() + "//";
  }
  ASSERT_TRUE(api_get_json(api, "/cms/news?locale=uk&category=x", "news"));
  auto posted = api_request(api, ApiMethod::Post, "/game/auth/ticket", json{{"serverSlug", "main"}}, "access-1");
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
  {
    std::lock_guard lock(api.base_mutex);
    api.base = other.base_url();
  }
  EXPECT_EQ(api_get_json(api, "/launcher/servers?locale=uk", "servers"), json::array());
  EXPECT_EQ(other.request_count(), 1u);
  EXPECT_EQ(fake.request_count(), 2u);
}

TEST_F(ApiClientTest, AnyStatusIsAnAnswerAndTransportFailureIsTheNetworkText) {
  fake.reply("POST", "/api/auth/logout", FakeReply::json(500, {{"message", "down"}}));
  auto answer = api_request(api, ApiMethod::Post, "/auth/logout", json{{"refreshToken", "r"}});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 500);
  EXPECT_EQ(answer->body, R"({"message":"down"})");

  ApiClient offline("http://127.0.0.1:" + std::to_string(test::unused_loopback_port()));
  auto refused = api_get_json(offline, "/launcher/servers?locale=uk", "servers");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("з'єднання"), std::string::npos) << refused.error();
}

}  // namespace
}  // namespace quorvane
