// The command table: names, argument decoding and its texts, quick and pooled answers.
#include <gtest/gtest.h>

#include <thread>

#include "lib/dispatcher_support.hpp"
#include "support/temp_dir.hpp"

namespace quorvane {
namespace {

using test::CommandRig;

TEST(Dispatcher, KnowsExactlyTheTwentyTwoNamesAndWhichTenAreQuick) {
  const std::vector<std::string> quick = {"get_config",   "read_settings", "save_settings", "cancel_launch",
                                          "game_status",  "read_game_log", "open_folder",   "open_site",
                                          "app_minimize", "app_close"};
  const std::vector<std::string> pooled = {"auth_login",  "auth_restore", "auth_logout",    "auth_me",
                                           "api_servers", "api_news",     "api_manifest",   "fetch_image",
                                           "launch_game", "check_update", "install_update", "send_crash_report"};
  // Every quick name must also be a command, so both lookups are checked for each name.
  for (const auto& name : quick) {
    EXPECT_TRUE(Dispatcher::is_command(name)) << name;
    EXPECT_TRUE(Dispatcher::is_quick(name)) << name;
  }
  for (const auto& name : pooled) {
    EXPECT_TRUE(Dispatcher::is_command(name)) << name;
    EXPECT_FALSE(Dispatcher::is_quick(name)) << name;
  }
  // Near misses show that the whole name must match exactly: wrong case, a trailing space, a
  // hyphen, auth_m as a mere prefix of auth_me, and install_updates with one letter too many.
  for (const char* name : {"", "Get_config", "get_config ", "get-config", "GET_CONFIG", "auth_m", "install_updates"}) {
    EXPECT_FALSE(Dispatcher::is_command(name)) << name;
    EXPECT_FALSE(Dispatcher::is_quick(name)) << name;
  }

  CommandRig rig;
  EXPECT_EQ(rig.call("Get_config").error(), "Command Get_config not found");
  // The name is put into the text as it came, so an empty one leaves two spaces in a row.
  EXPECT_EQ(rig.call("").error(), "Command  not found");
}

TEST(Dispatcher, ArgumentErrorsNameTheKeyTheCommandAndTheReason) {
  // Commands run with a temporary data folder. The variable is declared after the directory, so it
  // is restored before the directory is removed.
  test::TempDir home;
  test::ScopedEnv env("QUORVANE_HOME", home.path().string());
  // One call and the full text it must answer. In args, a braced list of key and value pairs
  // becomes a JSON object, so the array cases have to say Json::array.
  struct Case {
    const char* command;
    Json args;
    const char* error;
  };
  // Keys are decoded in a fixed order and the first failure is the one reported: with Login
  // misspelt, auth_login complains about login although password is present, and code -1 passes
  // before note false fails. Arguments given as an array count as having no keys. For code,
  // 2147483648 is one above the 32-bit maximum and -2147483649 one below the minimum, so both are
  // invalid values, while 1.5 is already an invalid type. A LaunchRequest given as an array is
  // judged by its length, here 7 instead of 9.
  const std::vector<Case> cases = {
      {"open_folder", Json::object(),
       "invalid args `kind` for command `open_folder`: command open_folder missing required key kind"},
      {"open_folder",
       {{"kind", 5}},
       "invalid args `kind` for command `open_folder`: invalid type: integer, expected a string"},
      {"open_folder", Json::array({"logs"}),
       "invalid args `kind` for command `open_folder`: command open_folder missing required key kind"},
      {"open_site",
       {{"path", nullptr}},
       "invalid args `path` for command `open_site`: invalid type: null, expected a string"},
      {"save_settings", Json::object(),
       "invalid args `settings` for command `save_settings`: command save_settings missing required key settings"},
      {"auth_login",
       {{"login", "player"}},
       "invalid args `password` for command `auth_login`: command auth_login missing required key password"},
      // The wrong kind of password is named, never echoed.
      {"auth_login",
       {{"login", "player"}, {"password", 12345678}},
       "invalid args `password` for command `auth_login`: invalid type: integer, expected a string"},
      {"auth_login",
       {{"Login", "player"}, {"password", "secret-pw"}},
       "invalid args `login` for command `auth_login`: command auth_login missing required key login"},
      {"api_manifest",
       {{"buildId", nullptr}},
       "invalid args `buildId` for command `api_manifest`: invalid type: null, expected a string"},
      {"api_news",
       {{"category", 7}},
       "invalid args `category` for command `api_news`: invalid type: integer, expected a string"},
      {"fetch_image",
       {{"url", Json::array()}},
       "invalid args `url` for command `fetch_image`: invalid type: sequence, expected a string"},
      {"send_crash_report", Json::object(),
       "invalid args `code` for command `send_crash_report`: command send_crash_report missing required key code"},
      {"send_crash_report",
       {{"code", 2147483648LL}},
       "invalid args `code` for command `send_crash_report`: invalid value: integer `2147483648`, expected a 32-bit "
       "integer"},
      {"send_crash_report",
       {{"code", 3000000000LL}},
       "invalid args `code` for command `send_crash_report`: invalid value: integer `3000000000`, expected a 32-bit "
       "integer"},
      {"send_crash_report",
       {{"code", -2147483649LL}},
       "invalid args `code` for command `send_crash_report`: invalid value: integer `-2147483649`, expected a 32-bit "
       "integer"},
      {"send_crash_report",
       {{"code", 1.5}},
       "invalid args `code` for command `send_crash_report`: invalid type: floating point, expected a 32-bit integer"},
      {"send_crash_report",
       {{"code", -1}, {"note", false}},
       "invalid args `note` for command `send_crash_report`: invalid type: boolean, expected a string"},
      {"launch_game", Json::object(),
       "invalid args `req` for command `launch_game`: command launch_game missing required key req"},
      {"launch_game",
       {{"req", "survival"}},
       "invalid args `req` for command `launch_game`: invalid type: string, expected struct LaunchRequest"},
      {"launch_game",
       {{"req", Json::array({"s", nullptr, "n", "h", 1, 2, ""})}},
       "invalid args `req` for command `launch_game`: invalid length 7, expected struct LaunchRequest with 9 elements"},
  };
  // One rig serves all the cases, so a refused call must leave nothing behind that changes the
  // next answer.
  CommandRig rig;
  for (const auto& c : cases) {
    auto answer = rig.call(c.command, c.args);
    ASSERT_FALSE(answer) << c.command << " " << c.args.dump();
    EXPECT_EQ(answer.error(), c.error) << c.command << " " << c.args.dump();
  }
  // The launch_game cases failed while their arguments were decoded, and that must not leave the
  // state marked as launching, or it would look busy to later calls.
  EXPECT_FALSE(rig.state.launching());
}

TEST(Dispatcher, BytesPayloadFailsTheFirstKeyAndOnlyCommandsWithKeys) {
  test::TempDir home;
  test::ScopedEnv env("QUORVANE_HOME", home.path().string());
  CommandRig rig;
  // auth_login takes two keys, yet only login is named, because decoding stops at the first one.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"open_site",
       "invalid args `path` for command `open_site`: command open_site expected a value for key path but "
       "the IPC call used a bytes payload"},
      {"auth_login",
       "invalid args `login` for command `auth_login`: command auth_login expected a value for key login "
       "but the IPC call used a bytes payload"},
  };
  for (const auto& [name, error] : cases) {
    // CommandArgs holding nullopt represents a call whose payload was bytes, so there is no JSON
    // to look keys up in. start_raw is used because start wraps its argument as JSON.
    auto answer = CommandRig::wait(rig.start_raw(name, CommandArgs{std::nullopt}));
    ASSERT_FALSE(answer) << name;
    EXPECT_EQ(answer.error(), error);
  }
  // get_config takes no keys, so the kind of payload does not matter and it answers as usual.
  auto config = CommandRig::wait(rig.start_raw("get_config", CommandArgs{std::nullopt}));
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ((*config)["brand"], "Quorvane");
}

TEST(Dispatcher, QuickCommandsAnswerInlinePooledOnesOnAThreadOfTheirOwn) {
  CommandRig rig;
  const auto caller = std::this_thread::get_id();
  // A default thread id belongs to no running thread. If the quick answer had not come by the time
  // dispatch returned, the comparison with caller would be false.
  std::thread::id quick_thread, pooled_thread;
  bool quick_answered_inline = false;
  rig.dispatcher.dispatch("cancel_launch", CommandArgs{},
                          [&](Result<Json>) { quick_thread = std::this_thread::get_id(); });
  quick_answered_inline = quick_thread == caller;
  std::promise<void> done;
  // Without a buildId the command fails while decoding, so the test needs no server. The failure,
  // too, has to arrive on another thread and not inline.
  EXPECT_TRUE(rig.dispatcher.handle("api_manifest", CommandArgs{}, [&](Result<Json> answer) {
    EXPECT_FALSE(answer);
    pooled_thread = std::this_thread::get_id();
    done.set_value();
  }));
  // The promise does two jobs: it bounds the wait to 10 s, and it makes the write to pooled_thread
  // visible here, because set_value comes after that write.
  ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(quick_answered_inline);
  EXPECT_NE(pooled_thread, caller);
}

TEST(Dispatcher, QuickWindowCommandsReachTheShell) {
  CommandRig rig;
  // A key the command does not know, such as extra, is ignored and is no error.
  EXPECT_EQ(rig.call("app_minimize", {{"extra", 1}}).value(), nullptr);
  EXPECT_EQ(rig.call("app_close").value(), nullptr);
  EXPECT_EQ(rig.shell.calls(), (std::vector<std::string>{"minimize", "close"}));
}

TEST(Dispatcher, CancelLaunchRaisesTheSharedFlag) {
  CommandRig rig;
  // Cancelling succeeds with a null answer even when no launch is running. The second call shows
  // that the flag is set and not toggled: it stays up.
  EXPECT_EQ(rig.call("cancel_launch").value(), nullptr);
  EXPECT_TRUE(rig.state.cancel_flag().load());
  EXPECT_EQ(rig.call("cancel_launch").value(), nullptr);
  EXPECT_TRUE(rig.state.cancel_flag().load());
}

}  // namespace
}  // namespace quorvane
