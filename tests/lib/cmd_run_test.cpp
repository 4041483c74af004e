// Start-up with a stand-in desktop shell: the moved-aside executable, the portable web-view
// folder, the API address that the dispatcher it hands over works with, and a shell that
// cannot run ending the process with 101.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "lib/dispatcher.hpp"
#include "lib/run.hpp"
#include "support/temp_dir.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;

// Records what start-up handed over and asks the dispatcher for the configuration, as the
// page does first.
class StandInShell : public DesktopShell {
 public:
  explicit StandInShell(Result<int> outcome = 0) : outcome_(std::move(outcome)) {}

  Result<int> run(const AppConfig& config, Dispatcher& dispatcher) override {
    title = config.window.title;
    width = config.window.width;
    height = config.window.height;
    version = config.version;
    asset_count = config.assets.size();
    dispatcher.dispatch("get_config", CommandArgs{}, [this](Result<Json> answer) { launcher_config = answer.value(); });
    return outcome_;
  }
  void emit(std::string_view, const nlohmann::json&) override {}
  void minimize() override {}
  void close() override {}
  void exit(int) override {}

  std::string title, version;
  int width = 0, height = 0;
  std::size_t asset_count = 0;
  Json launcher_config;

 private:
  Result<int> outcome_;
};

class StartUp : public ::testing::Test {
 protected:
  StartUp()
      : exe_(dir_ / "bin/quorvane-launcher"),
        appimage_("APPIMAGE", exe_.string()),
        home_("QUORVANE_HOME", (dir_ / "home").string()),
        api_("QUORVANE_API", std::nullopt),
        webview_("WEBVIEW2_USER_DATA_FOLDER", std::nullopt) {
    test::write_file(exe_, "#!/bin/sh\n");
  }

  void settings(const Json& value) { test::write_file(dir_ / "home/settings.json", value.dump()); }

  test::TempDir dir_;
  fs::path exe_;
  ScopedEnv appimage_, home_, api_, webview_;
};

TEST_F(StartUp, PreparesTheProcessAndRunsTheWindowWithTheDispatcher) {
  test::write_file(dir_ / "bin/quorvane-launcher.old", "previous version");
  test::write_file(dir_ / "bin/portable.flag", "");
  const EmbeddedAsset assets[] = {{"/index.html", "", 0}};
  StandInShell shell;

  EXPECT_EQ(run(shell, assets), 0);

  EXPECT_FALSE(fs::exists(dir_ / "bin/quorvane-launcher.old"));
  ASSERT_NE(std::getenv("WEBVIEW2_USER_DATA_FOLDER"), nullptr);
  EXPECT_EQ(std::string(std::getenv("WEBVIEW2_USER_DATA_FOLDER")), (dir_ / "home/webview").string());
  EXPECT_FALSE(fs::exists(dir_ / "home/webview"));
  EXPECT_EQ(shell.title, "Quorvane Launcher");
  EXPECT_EQ(shell.width, 1120);
  EXPECT_EQ(shell.height, 700);
  EXPECT_EQ(shell.version, "0.6.2");
  EXPECT_EQ(shell.asset_count, 1u);
  EXPECT_EQ(shell.launcher_config["portable"], true);
  EXPECT_EQ(shell.launcher_config["appDir"], (dir_ / "home").string());
}

// A self-update killed while it wrote the new executable, and writes of the settings and the
// session killed before their rename, leave files that start-up removes, as it removes the
// moved-aside executable.
TEST_F(StartUp, RemovesWhatKilledWritesLeft) {
  const fs::path left[] = {dir_ / "bin/quorvane-launcher.update-new", dir_ / "home/.settings.json.a1B2c3",
                           dir_ / "home/.session.bin.k1LLed"};
  for (const auto& path : left) {
    test::write_file(path, "cut short");
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
  }
  StandInShell shell;

  EXPECT_EQ(run(shell, {}), 0);

  for (const auto& path : left) EXPECT_FALSE(fs::exists(path)) << path;
  EXPECT_EQ(test::read_file(exe_), "#!/bin/sh\n");
}

TEST_F(StartUp, WebViewFolderIsLeftAloneWhenDefinedOrNotPortable) {
  StandInShell shell;
  EXPECT_EQ(run(shell, {}), 0);
  EXPECT_EQ(std::getenv("WEBVIEW2_USER_DATA_FOLDER"), nullptr);

  test::write_file(dir_ / "bin/portable.flag", "");
  ScopedEnv empty("WEBVIEW2_USER_DATA_FOLDER", "");
  EXPECT_EQ(run(shell, {}), 0);
  EXPECT_EQ(std::string(std::getenv("WEBVIEW2_USER_DATA_FOLDER")), "");
}

TEST_F(StartUp, UsableApiUrlSettingComesBeforeTheEnvironment) {
  ScopedEnv api("QUORVANE_API", "http://127.0.0.1:7000/api");
  struct Case {
    Json api_url;
    const char* base;
  };
  const std::vector<Case> cases = {
      {"https://api.example/api/", "https://api.example"},
      {"http://127.0.0.1:9/", "http://127.0.0.1:9"},
      {"HTTPS://api.example", "http://127.0.0.1:7000"},
      {" https://api.example", "http://127.0.0.1:7000"},
      {"ftp://api.example", "http://127.0.0.1:7000"},
      {"", "http://127.0.0.1:7000"},
      {5, "http://127.0.0.1:7000"},
      {nullptr, "http://127.0.0.1:7000"},
  };
  for (const auto& c : cases) {
    settings({{"api_url", c.api_url}});
    StandInShell shell;
    ASSERT_EQ(run(shell, {}), 0);
    EXPECT_EQ(shell.launcher_config["apiBase"], c.base) << c.api_url.dump();
  }
}

TEST_F(StartUp, AShellThatCannotRunEndsTheProcessWith101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // As in the program's entry, nothing catches what start-up throws.
  const auto start = []() noexcept {
    StandInShell shell(fail("cannot open display"));
    run(shell, {});
  };
  EXPECT_EXIT(start(), ::testing::ExitedWithCode(101), "error while running Quorvane launcher: cannot open display");
}

}  // namespace
}  // namespace quorvane
