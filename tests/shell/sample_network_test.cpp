// The sample network that the run command starts: Play on its sample server, through the real
// sign-in and launch pipeline, prepares the build from the seeded vendor files and the sample
// content host and starts the stand-in game, which joins the sample game server.
#include <gtest/gtest.h>

#include <fstream>

#include "api/session.hpp"
#include "lib/launch_events.hpp"
#include "lib/launch_pipeline.hpp"
#include "support/fake_api.hpp"
#include "support/sample_network/sample_network.hpp"
#include "support/temp_dir.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool has(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

class SampleNetworkLaunch : public ::testing::Test {
 protected:
  TempDir home;
  TempDir profile;  // no official launcher store under this HOME
  ScopedEnv home_env{"QUORVANE_HOME", home.path().string()};
  ScopedEnv profile_env{"HOME", profile.path().string()};
  ScopedEnv cdn_env{"QUORVANE_CDN", std::nullopt};
  ScopedEnv hold_env{"QV_STANDIN_SECONDS", "0"};
  test::ScopedKeyFileStore keys;
  sample::SampleNetwork network;
  AppState state{network.api_base()};
  test::RecordingSink events;

  LaunchRequest request(const std::string& slug, const std::string& build) const {
    LaunchRequest r;
    r.slug = slug;
    r.build_id = build;
    r.server_name = "Виживання";
    r.host = "127.0.0.1";
    r.port = network.game_port();
    r.ram_mb = 2048;
    return r;
  }
};

TEST_F(SampleNetworkLaunch, PlayPreparesTheBuildAndTheStandInGameJoinsTheServer) {
  ASSERT_TRUE(network.seed(home.path()));
  const auto signed_in = api_login(state.api(), "alex", "sample-password");
  ASSERT_TRUE(signed_in) << signed_in.error();

  const auto result = launch_pipeline(state, events, request("survival", "survival-sample"));
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->at("version"), sample::kSampleVersion);
  // Both pack files come from the sample host; nothing was there before.
  EXPECT_EQ(result->at("files").at("downloaded"), 2);

  const auto exit = events.wait_for("game-exit", std::chrono::seconds(60));
  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ((*exit)["code"], 0);
  EXPECT_EQ(network.joined_players(), std::vector<std::string>{"alex"});

  const std::string log = read_text(result->at("log").get<std::string>());
  EXPECT_NE(log.find("joining 127.0.0.1:" + std::to_string(network.game_port()) + ": joined"), std::string::npos)
      << log;
  EXPECT_EQ(log.find("sample-ticket"), std::string::npos) << "the stand-in game printed its token";

  const fs::path instance = home / "instances" / "survival";
  EXPECT_TRUE(fs::is_regular_file(instance / "config" / "sample-server.toml"));
  EXPECT_TRUE(fs::is_regular_file(instance / "sample" / "readme.txt"));
  EXPECT_TRUE(fs::is_regular_file(home / "libraries/org/quorvane/sample/sample-link/1.0/sample-link-1.0.jar"));

  // The library and pack files were fetched from the sample host; the seeded vendor files were
  // found verified, so no vendor address was ever asked for.
  const auto asked = network.requests();
  EXPECT_TRUE(has(asked, "GET /cdn/launcher/libraries/org/quorvane/sample/sample-link/1.0/sample-link-1.0.jar"));
  EXPECT_TRUE(has(asked, "GET /api/launcher/files/sample-config/download"));
  EXPECT_TRUE(has(asked, "GET /cdn/packs/survival/survival-sample/client/sample/readme.txt"));
  EXPECT_TRUE(has(asked, "POST /api/game/auth/ticket"));
}

TEST_F(SampleNetworkLaunch, TheFabricBuildIsRefused) {
  ASSERT_TRUE(network.seed(home.path()));
  const auto signed_in = api_login(state.api(), "alex", "sample-password");
  ASSERT_TRUE(signed_in) << signed_in.error();
  const auto result = launch_pipeline(state, events, request("skyblock", "skyblock-sample"));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Завантажувач «fabric» поки не підтримується лаунчером.");
}

}  // namespace
}  // namespace quorvane
