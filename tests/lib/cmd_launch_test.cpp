// launch_game's guard: one launch prepared at a time, the flags on every outcome, and a launch
// that is held up never holding up the other pooled calls.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>

#include "api/session.hpp"
#include "lib/dispatcher_support.hpp"
#include "support/fake_api.hpp"
#include "support/temp_dir.hpp"

namespace quorvane {
namespace {

using test::CommandRig;
using test::FakeReply;
using namespace std::chrono_literals;

Json page_request() {
  return {{"slug", "survival"},      {"buildId", nullptr}, {"serverName", "Survival"}, {"host", "127.0.0.1"},
          {"port", 25565},           {"ramMb", 6144},      {"javaPath", ""},           {"optionalMods", Json::array()},
          {"servers", Json::array()}};
}

// The ticket request waits at the fake API until the test lets it go (bounded), so the launch
// stays in preparation for as long as the test needs.
class HeldLaunch : public ::testing::Test {
 protected:
  HeldLaunch() : home_env_("QUORVANE_HOME", home_.path().string()), rig_(api_.base_url()) {
    api_.handle("POST", test::api_path::kTicket, [this](const test::FakeRequest&) {
      cancel_at_ticket_ = rig_.state.cancel_flag().load();
      if (!entered_once_.exchange(true)) entered_.set_value();
      release_future_.wait_for(20s);
      return FakeReply::json(500, {{"message", "ticket service down"}});
    });
    api_.reply("GET", test::api_path::kServers, 200, {{"data", Json::array({"survival"})}});
    api_.reply("GET", "/api/art/banner.webp", FakeReply::text(200, "PIC", "image/webp"));
    EXPECT_TRUE(rig_.keep_session(Session{"access", "refresh", {{"username", "Alex"}}}));
  }
  // A launch still held when a test stops early must end before the members its ticket
  // handler uses (declared after the rig) are destroyed.
  ~HeldLaunch() override {
    release();
    rig_.runner.wait_idle();
  }

  void release() {
    if (!released_.exchange(true)) release_.set_value();
  }
  bool wait_entered() { return entered_future_.wait_for(20s) == std::future_status::ready; }

  test::TempDir home_;
  test::ScopedEnv home_env_;
  test::FakeApi api_;
  CommandRig rig_;
  std::atomic<bool> cancel_at_ticket_{true};
  std::promise<void> entered_;
  std::future<void> entered_future_ = entered_.get_future();
  std::promise<void> release_;
  std::shared_future<void> release_future_ = release_.get_future().share();
  std::atomic<bool> released_{false};
  std::atomic<bool> entered_once_{false};
};

TEST_F(HeldLaunch, SecondLaunchIsRefusedAtOnceAndTheFirstGoesOn) {
  rig_.state.request_cancel();  // a cancel left over from before
  auto first = rig_.start("launch_game", {{"req", page_request()}});
  ASSERT_TRUE(wait_entered());
  EXPECT_FALSE(cancel_at_ticket_.load()) << "a cancel raised before the launch must not stop it";

  auto second = rig_.call("launch_game", {{"req", page_request()}});
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "Запуск уже триває.");
  EXPECT_EQ(second.error().size(), 33u);
  EXPECT_TRUE(rig_.state.launching());

  // A refused call leaves the cancel flag to the running launch.
  (void)rig_.call("cancel_launch");  // its answer is another case's; here only the flag counts
  EXPECT_EQ(rig_.call("launch_game", {{"req", page_request()}}).error(), "Запуск уже триває.");
  EXPECT_TRUE(rig_.state.cancel_flag().load());

  // The held launch does not hold up other pooled calls, nor a second call of the same one.
  EXPECT_EQ(rig_.call("fetch_image", {{"url", "art/banner.webp"}}).value(), "data:image/webp;base64,UElD");
  EXPECT_EQ(rig_.call("api_servers").value(), Json::array({"survival"}));
  EXPECT_EQ(first.wait_for(0s), std::future_status::timeout);

  release();
  auto answer = CommandRig::wait(std::move(first));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), status_error_text(500, R"({"message":"ticket service down"})", "ticket"));
  EXPECT_FALSE(rig_.state.launching());
  EXPECT_EQ(api_.count("POST", test::api_path::kTicket), 1u);
}

TEST_F(HeldLaunch, FlagIsClearedAfterEveryOutcomeSoTheNextLaunchIsAccepted) {
  release();
  // The ticket service fails.
  EXPECT_EQ(rig_.call("launch_game", {{"req", page_request()}}).error(),
            status_error_text(500, R"({"message":"ticket service down"})", "ticket"));
  EXPECT_FALSE(rig_.state.launching());
  // No sign-in.
  rig_.state.api().clear_session_memory();
  EXPECT_EQ(rig_.call("launch_game", {{"req", page_request()}}).error(), kSessionExpired);
  EXPECT_FALSE(rig_.state.launching());
  // A refused request never takes the flag.
  EXPECT_TRUE(rig_.call("launch_game", {{"req", Json::object()}}).error().starts_with("invalid args `req`"));
  EXPECT_FALSE(rig_.state.launching());
  EXPECT_EQ(api_.count("POST", test::api_path::kTicket), 1u);
}

TEST(CommandRunner, ABodyThatThrowsAnswersItsText) {
  auto broken = run_blocking([]() -> Result<Json> { throw ProgrammingError("state lock poisoned"); });
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "state lock poisoned");
  auto odd = run_blocking([]() -> Result<Json> { throw 5; });
  ASSERT_FALSE(odd);
  EXPECT_FALSE(odd.error().empty());
}

// Threads count against the user's process limit, which root is not held to. With that limit
// reached, a pooled call cannot get its thread: that one call is answered with a text, the
// runner does not count it, and the process goes on.
TEST(CommandRunner, ACallThatGetsNoThreadIsAnsweredWithATextAndNotCounted) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto without_threads = [] {
    ::alarm(20);  // a call left counted would hold the runner's end forever
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) std::_Exit(2);
    const rlimit none{0, 0};
    if (::setrlimit(RLIMIT_NPROC, &none) != 0) std::_Exit(3);
    CommandRig rig;
    std::optional<Result<Json>> answer;
    rig.dispatcher.dispatch("auth_me", CommandArgs{}, [&](Result<Json> given) { answer = std::move(given); });
    if (!answer || *answer) std::_Exit(4);
    std::fprintf(stderr, "answered \"%s\", %zu counted\n", answer->error().c_str(), rig.runner.active());
    std::_Exit(0);
  };
  EXPECT_EXIT(without_threads(), ::testing::ExitedWithCode(0),
              "answered \"command task could not start: Resource temporarily unavailable \\(os error 11\\)\", "
              "0 counted");
}

}  // namespace
}  // namespace quorvane
