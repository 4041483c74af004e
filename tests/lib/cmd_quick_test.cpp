// The quick commands: configuration, game record, opening the site and folders with the
// desktop's handler (a recording xdg-open first on PATH).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "lib/dispatcher_support.hpp"
#include "support/temp_dir.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using test::CommandRig;

// A fake xdg-open that appends its argument to a file, first on PATH for the scope.
class RecordingOpener {
 public:
  RecordingOpener()
      : record_(dir_ / "opened.txt"),
        path_("PATH",
              (dir_.path() / "bin").string() + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "")) {
    fs::create_directories(dir_ / "bin");
    test::write_file(dir_ / "bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + record_.string() + "'\n");
    fs::permissions(dir_ / "bin/xdg-open", fs::perms::owner_all);
  }
  // The line the next opener run records (bounded wait). The openers run on their own, so a
  // test waits for one run's line before it starts the next.
  std::string next_line() {
    for (int i = 0; i < 500; ++i) {
      auto found = read_lines();
      if (found.size() > seen_) return found[seen_++];
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "(no opener run)";
  }
  // Every line recorded so far.
  std::vector<std::string> all_lines() const { return read_lines(); }

 private:
  std::vector<std::string> read_lines() const {
    std::vector<std::string> out;
    if (!fs::exists(record_)) return out;
    std::istringstream in(test::read_file(record_));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  test::TempDir dir_;
  fs::path record_;
  std::size_t seen_ = 0;
  test::ScopedEnv path_;
};

TEST(QuickCommands, GetConfigIsTheSortedLauncherConfig) {
  test::TempDir home;
  test::ScopedEnv env("QUORVANE_HOME", home.path().string());
  CommandRig rig("http://127.0.0.1:9");
  auto config = rig.call("get_config");
  ASSERT_TRUE(config);
  const Json expected = {{"apiBase", "http://127.0.0.1:9"},
                         {"appDir", home.path().string()},
                         {"autoplay", nullptr},
                         {"brand", "Quorvane"},
                         {"debug", false},
                         {"defaultApiBase", "https://quorvane.net"},
                         {"devApiBase", "http://127.0.0.1:8080"},
                         {"domain", "quorvane.net"},
                         {"installKind", "linux-x64"},
                         {"platform", "linux-x64"},
                         {"portable", false},
                         {"version", "0.6.2"}};
  EXPECT_EQ(*config, expected);
  EXPECT_EQ(config->dump().substr(0, 40), R"({"apiBase":"http://127.0.0.1:9","appDir")");
}

TEST(QuickCommands, GetConfigFollowsAnAddressChangeBySaveSettings) {
  test::TempDir home;
  test::ScopedEnv env("QUORVANE_HOME", home.path().string());
  test::ScopedEnv api("QUORVANE_API", std::nullopt);
  CommandRig rig;
  const Json before = rig.call("get_config").value();
  ASSERT_TRUE(rig.call("save_settings", {{"settings", {{"api_url", "http://127.0.0.1:7/api/"}}}}));
  const Json after = rig.call("get_config").value();
  EXPECT_EQ(before["apiBase"], "https://quorvane.net");
  EXPECT_EQ(after["apiBase"], "http://127.0.0.1:7");
  EXPECT_EQ(after["defaultApiBase"], before["defaultApiBase"]);
  // null reaches the settings body, which decides what a non-object means.
  auto with_null = rig.call("save_settings", {{"settings", nullptr}});
  EXPECT_TRUE(with_null || !with_null.error().starts_with("invalid args")) << with_null.error();
}

TEST(QuickCommands, GameStatusDescribesTheLastStartedGame) {
  CommandRig rig;
  EXPECT_EQ(rig.call("game_status").value(), nullptr);
  rig.state.record_game(RunningGame{"survival", "/tmp/x/logs/launcher-game.log", 1767175000, 4242});
  EXPECT_EQ(rig.call("game_status").value(), (Json{{"pid", 4242}, {"slug", "survival"}, {"startedAt", 1767175000}}));
}

TEST(QuickCommands, ReadGameLogAnswersTheMaskedTailOfTheLastGamesLog) {
  test::TempDir profile;
  test::ScopedEnv home("HOME", profile.path().string());
  CommandRig rig;
  EXPECT_EQ(rig.call("read_game_log").value(), "");
  const fs::path log = profile / "instances/survival/logs/launcher-game.log";
  rig.state.record_game(RunningGame{"survival", log, 1, 2});
  EXPECT_EQ(rig.call("read_game_log").value(), "") << "a log that is not there yet";

  const std::string tail = "[main] loading " + profile.path().string() + "/mods\n";
  std::string text = std::string(70000, 'x') + tail;
  text[text.size() - 65536] = 'F';  // the first byte answered
  test::write_file(log, text);
  const std::string expected = text.substr(text.size() - 65536, 65536 - tail.size()) + "[main] loading %HOME%/mods\n";
  ASSERT_EQ(expected.front(), 'F');
  EXPECT_EQ(rig.call("read_game_log").value(), expected);
}

TEST(QuickCommands, OpenSiteKeepsOnlyPathCharactersUnderTheMakersSite) {
  RecordingOpener opener;
  CommandRig rig;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/download", "https://quorvane.net/download"},
      {"", "https://quorvane.net/"},
      {"/", "https://quorvane.net/"},
      {"///legal/rules?x=1.2", "https://quorvane.net/legal/rulesx12"},
      {"https://evil.example/", "https://quorvane.net/https//evilexample/"},
  };
  for (const auto& [path, address] : cases) {
    ASSERT_EQ(rig.call("open_site", {{"path", path}}).value(), nullptr) << path;
    EXPECT_EQ(opener.next_line(), address) << path;
  }
}

TEST(QuickCommands, OpenFolderOpensTheLogsFolderOnlyForLogsAfterALaunch) {
  RecordingOpener opener;
  test::TempDir home;
  const fs::path data = home / "data";
  test::ScopedEnv env("QUORVANE_HOME", data.string());
  CommandRig rig;
  const auto open = [&](const char* kind) {
    EXPECT_EQ(rig.call("open_folder", {{"kind", kind}}).value(), nullptr) << kind;
    return opener.next_line();
  };
  EXPECT_EQ(open("logs"), data.string());
  EXPECT_TRUE(fs::is_directory(data));
  const fs::path log = data / "instances/survival/logs/launcher-game.log";
  rig.state.record_game(RunningGame{"survival", log, 1, 2});
  EXPECT_EQ(open("Logs"), data.string());
  EXPECT_EQ(open("logs"), log.parent_path().string());
  EXPECT_EQ(open("app"), data.string());
  EXPECT_EQ(opener.all_lines().size(), 4u);
  EXPECT_TRUE(fs::is_directory(log.parent_path()));
}

TEST(QuickCommands, OpenFolderReportsAFolderThatCannotBeMade) {
  RecordingOpener opener;
  test::TempDir home;
  test::write_file(home / "file", "x");
  test::ScopedEnv env("QUORVANE_HOME", (home / "file/data").string());
  CommandRig rig;
  auto answer = rig.call("open_folder", {{"kind", "app"}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Not a directory (os error 20)");
}

}  // namespace
}  // namespace quorvane
