// send_crash_report against the fake API: the posted report (sorted members, masked tails, no
// token), which crash report paths are read, the note cut, and the answer for each status.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "lib/commands_report.hpp"
#include "lib/dispatcher_support.hpp"
#include "support/fake_api.hpp"
#include "support/temp_dir.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using test::CommandRig;
using test::FakeReply;
using test::ScopedEnv;

// The player's home holds the data directory, so every path in a report names the home folder.
class CrashReport : public ::testing::Test {
 protected:
  CrashReport()
      : data_(profile_ / "qv-data"),
        home_("HOME", profile_.path().string()),
        user_("USER", "crashtester"),
        username_("USERNAME", std::nullopt),
        userprofile_("USERPROFILE", std::nullopt),
        appdata_("APPDATA", std::nullopt),
        localappdata_("LOCALAPPDATA", std::nullopt),
        data_env_("QUORVANE_HOME", data_.string()),
        rig_(api_.base_url()) {
    fs::create_directories(data_);
    api_.reply("POST", test::api_path::kTelemetry, 201, {{"ok", true}});
  }

  void record_game(const std::string& log_text) {
    const fs::path log = data_ / "instances/survival/logs/launcher-game.log";
    test::write_file(log, log_text);
    rig_.state.record_game(RunningGame{"survival", log, 1767175000, 4242});
  }

  // Sends the report and answers the posted body.
  Json send(Json args) {
    api_.clear_log();
    auto answer = rig_.call("send_crash_report", std::move(args));
    EXPECT_TRUE(answer) << answer.error();
    const auto posted = api_.requests_to("POST", test::api_path::kTelemetry);
    if (posted.size() != 1) {
      ADD_FAILURE() << "posted " << posted.size() << " reports";
      return nullptr;
    }
    return posted.front().json();
  }

  test::TempDir profile_;
  fs::path data_;
  ScopedEnv home_, user_, username_, userprofile_, appdata_, localappdata_, data_env_;
  test::FakeApi api_;
  CommandRig rig_;
};

TEST_F(CrashReport, PostsTheSortedReportWithMaskedTailsAndNoToken) {
  ASSERT_TRUE(rig_.keep_session(Session{"access-1", "refresh-1", {{"username", "Steve"}}}));
  const std::string home = profile_.path().string();
  record_game("[main] game dir " + home + "/qv-data/instances/survival\n[main] user crashtester\n");
  const fs::path crash = data_ / "instances/survival/crash-reports/crash-1.txt";
  test::write_file(crash, "java.lang.NullPointerException\n\tat " + home + "/mods/x.jar\n");

  auto answer = rig_.call("send_crash_report", {{"code", -1}, {"crashReport", crash.string()}, {"note", "впала"}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, (Json{{"sent", true}}));

  const auto posted = api_.requests_to("POST", test::api_path::kTelemetry);
  ASSERT_EQ(posted.size(), 1u);
  const Json expected = {
      {"arch", "x86_64"},
      {"crashReport", "java.lang.NullPointerException\n\tat %HOME%/mods/x.jar\n"},
      {"exitCode", -1},
      {"launcherVersion", "0.6.2"},
      {"logTail", "[main] game dir %HOME%/qv-data/instances/survival\n[main] user <user>\n"},
      {"note", "впала"},
      {"os", "linux"},
      {"player", "Steve"},
      {"server", "survival"},
      {"type", "game-crash"},
  };
  // The text itself, so the member order is checked too.
  EXPECT_EQ(posted.front().body, json_text(expected));
  EXPECT_TRUE(posted.front().body.starts_with(R"({"arch":"x86_64","crashReport":)"));
  EXPECT_FALSE(posted.front().has_header("Authorization"));
  EXPECT_EQ(posted.front().header("Content-Type"), "application/json");
}

TEST_F(CrashReport, WithoutAGameOrASignInTheReportIsSentAllTheSame) {
  const Json body = send({{"code", 0}});
  EXPECT_EQ(body["server"], nullptr);
  EXPECT_EQ(body["player"], nullptr);
  EXPECT_EQ(body["logTail"], "");
  EXPECT_EQ(body["crashReport"], "");
  EXPECT_EQ(body["note"], "");
  EXPECT_EQ(body["exitCode"], 0);
}

TEST_F(CrashReport, OnlyARegularFileInsideTheDataDirectoryIsRead) {
  record_game("log\n");
  const fs::path outside = profile_ / "outside.txt";
  test::write_file(outside, "SECRET OUTSIDE");
  const fs::path sibling = profile_ / "qv-data2/crash.txt";  // the data dir's name is its prefix
  test::write_file(sibling, "SIBLING");
  const fs::path inside = data_ / "instances/survival/crash-reports/crash.txt";
  test::write_file(inside, "INSIDE");
  fs::create_symlink(outside, data_ / "link.txt");
  fs::create_directories(data_ / "folder");
  // Reading a FIFO would wait for a writer that never comes.
  ASSERT_EQ(::mkfifo((data_ / "pipe").c_str(), 0600), 0);

  struct Case {
    std::string path;
    std::string sent;
  };
  const std::vector<Case> cases = {
      {inside.string(), "INSIDE"},
      {(data_ / "instances/./survival/crash-reports/crash.txt").string(), "INSIDE"},
      {outside.string(), ""},
      {sibling.string(), ""},
      {(data_ / "instances/../../outside.txt").string(), ""},
      {(data_ / "instances/survival/../survival/crash-reports/crash.txt").string(), ""},
      {"qv-data/instances/survival/crash-reports/crash.txt", ""},
      {(data_ / "link.txt").string(), ""},
      {(data_ / "folder").string(), ""},
      {(data_ / "pipe").string(), ""},
      {(data_ / "missing.txt").string(), ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(send({{"code", 1}, {"crashReport", c.path}})["crashReport"], c.sent) << c.path;
}

TEST_F(CrashReport, TailsAndNoteAreCut) {
  std::string log(60000, 'l');
  log.replace(log.size() - 49152, 1, "L");
  record_game(log);
  std::string crash(200000, 'c');
  crash.replace(crash.size() - 65536, 1, "C");
  test::write_file(data_ / "crash.txt", crash);
  std::string note;
  for (int i = 0; i < 1500; ++i) note += "ж";

  const Json body = send({{"code", 1}, {"crashReport", (data_ / "crash.txt").string()}, {"note", note}});
  EXPECT_EQ(body["logTail"], log.substr(log.size() - 49152));
  EXPECT_EQ(body["crashReport"], crash.substr(crash.size() - 65536));
  EXPECT_EQ(body["note"].get<std::string>().size(), 2000u);
  EXPECT_EQ(body["note"], note.substr(0, 2000));
}

TEST_F(CrashReport, StatusDecidesTheAnswer) {
  api_.reply("POST", test::api_path::kTelemetry, 413, {{"message", "too large"}});
  EXPECT_EQ(rig_.call("send_crash_report", {{"code", 1}}).error(), "Звіт не прийнято (HTTP 413)");
  api_.reply("POST", test::api_path::kTelemetry, FakeReply::text(500, "boom"));
  EXPECT_EQ(rig_.call("send_crash_report", {{"code", 1}}).error(), "Звіт не прийнято (HTTP 500)");
  api_.reply("POST", test::api_path::kTelemetry, FakeReply::empty(200));
  EXPECT_EQ(rig_.call("send_crash_report", {{"code", 1}}).value(), (Json{{"sent", true}}));

  // A rejected report can be sent again; nothing is kept between attempts.
  EXPECT_EQ(api_.count("POST", test::api_path::kTelemetry), 3u);

  CommandRig offline("http://127.0.0.1:" + std::to_string(test::unused_loopback_port()) + "/");
  EXPECT_EQ(offline.call("send_crash_report", {{"code", 1}}).error(),
            "Немає з'єднання з сервером Quorvane. Перевірте інтернет.");
}

}  // namespace
}  // namespace quorvane
