// The launch request and server entry readers: both forms, field rules, error texts and order.
#include <gtest/gtest.h>

#include "lib/launch_request.hpp"

namespace quorvane {
namespace {

Json page_request() {
  return Json::parse(R"({"slug":"survival","buildId":null,"serverName":"Survival","host":"play.example",
    "port":25565,"ramMb":6144,"javaPath":"","optionalMods":["minimap"],
    "servers":[["Lobby","lobby.example",25566],{"name":"Hub","host":"hub.example","port":1,"extra":true}]})");
}

TEST(LaunchRequestReader, ReadsThePagesObjectWithMixedServerForms) {
  auto request = read_launch_request(page_request());
  ASSERT_TRUE(request) << request.error();
  EXPECT_EQ(request->slug, "survival");
  EXPECT_FALSE(request->build_id);
  EXPECT_EQ(request->server_name, "Survival");
  EXPECT_EQ(request->host, "play.example");
  EXPECT_EQ(request->port, 25565);
  EXPECT_EQ(request->ram_mb, 6144u);
  EXPECT_EQ(request->java_path, "");
  EXPECT_EQ(request->optional_mods, std::vector<std::string>{"minimap"});
  EXPECT_EQ(request->servers, (std::vector<ServerRef>{{"Lobby", "lobby.example", 25566}, {"Hub", "hub.example", 1}}));
}

TEST(LaunchRequestReader, ArrayFormMatchesTheObjectForm) {
  Json array = Json::array({"survival", "b-7", "Survival", "play.example", 25565, 0, "/usr/bin/java", Json::array(),
                            Json::array({Json::array({"A", "a", 2})})});
  auto request = read_launch_request(array);
  ASSERT_TRUE(request) << request.error();
  EXPECT_EQ(request->build_id, "b-7");
  EXPECT_EQ(request->ram_mb, 0u);
  EXPECT_EQ(request->java_path, "/usr/bin/java");
  EXPECT_EQ(request->servers.size(), 1u);
}

struct ErrorCase {
  const char* name;
  std::function<void(Json&)> change;
  const char* error;
};

TEST(LaunchRequestReader, RefusesWithTheReadersTexts) {
  const std::vector<ErrorCase> cases = {
      {"javaPath null", [](Json& j) { j["javaPath"] = nullptr; }, "invalid type: null, expected a string"},
      {"javaPath missing", [](Json& j) { j.erase("javaPath"); }, "missing field `javaPath`"},
      {"port too large", [](Json& j) { j["port"] = 70000; },
       "invalid value: integer `70000`, expected an unsigned 16-bit integer"},
      {"port negative", [](Json& j) { j["port"] = -1; },
       "invalid value: integer `-1`, expected an unsigned 16-bit integer"},
      {"port with fraction", [](Json& j) { j["port"] = Json::parse("25565.0"); },
       "invalid type: floating point, expected an unsigned 16-bit integer"},
      {"ramMb too large", [](Json& j) { j["ramMb"] = 4294967296; },
       "invalid value: integer `4294967296`, expected an unsigned 32-bit integer"},
      {"slug and host missing reports slug",
       [](Json& j) {
         j.erase("slug");
         j.erase("host");
       },
       "missing field `slug`"},
      {"value errors come before missing keys",
       [](Json& j) {
         j.erase("slug");
         j["host"] = 5;
       },
       "invalid type: integer, expected a string"},
      {"key in other case is unknown",
       [](Json& j) {
         j["Slug"] = j["slug"];
         j.erase("slug");
       },
       "missing field `slug`"},
      {"server element a string", [](Json& j) { j["servers"] = Json::array({"lobby"}); },
       "invalid type: string, expected struct ServerRef"},
      {"server array too short", [](Json& j) { j["servers"] = Json::array({Json::array({"A", "a"})}); },
       "invalid length 2, expected struct ServerRef with 3 elements"},
      {"server array too long", [](Json& j) { j["servers"] = Json::array({Json::array({"A", "a", 1, 2})}); },
       "invalid length 4, expected fewer elements in array"},
      {"server object missing port", [](Json& j) { j["servers"] = Json::array({{{"name", "A"}, {"host", "a"}}}); },
       "missing field `port`"},
      {"optional mod not a text", [](Json& j) { j["optionalMods"] = Json::array({1}); },
       "invalid type: integer, expected a string"},
      {"optional mods a map", [](Json& j) { j["optionalMods"] = Json::object(); },
       "invalid type: map, expected a sequence"},
  };
  for (const auto& c : cases) {
    Json request = page_request();
    c.change(request);
    auto read = read_launch_request(request);
    ASSERT_FALSE(read) << c.name;
    EXPECT_EQ(read.error(), c.error) << c.name;
  }
}

TEST(LaunchRequestReader, ArrayLengthsAndWrongKinds) {
  Json nine = Json::array({"s", nullptr, "n", "h", 1, 2, "", Json::array(), Json::array()});
  Json eight = nine;
  eight.erase(8);
  Json ten = nine;
  ten.push_back(true);
  const std::vector<std::pair<Json, std::string>> cases = {
      {eight, "invalid length 8, expected struct LaunchRequest with 9 elements"},
      {ten, "invalid length 10, expected fewer elements in array"},
      {Json::array(), "invalid length 0, expected struct LaunchRequest with 9 elements"},
      {"text", "invalid type: string, expected struct LaunchRequest"},
      {nullptr, "invalid type: null, expected struct LaunchRequest"},
      {true, "invalid type: boolean, expected struct LaunchRequest"},
  };
  for (const auto& [value, error] : cases) {
    auto read = read_launch_request(value);
    ASSERT_FALSE(read) << value.dump();
    EXPECT_EQ(read.error(), error) << value.dump();
  }
  EXPECT_TRUE(read_launch_request(nine));
}

}  // namespace
}  // namespace quorvane
