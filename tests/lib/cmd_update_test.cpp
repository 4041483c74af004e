// check_update and install_update against the content host on loopback TLS, with a throw-away
// launcher named by APPIMAGE: the swap, the exit request, failures that keep the program
// running, cancelling the download, and two calls one after the other.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "lib/dispatcher_support.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_dir.hpp"
#include "util/digest.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::CommandRig;

// Builds a script that writes word into marker when it runs, so a test can tell from the marker
// file which executable was started. The path sits in single quotes, so marker may hold spaces but
// no single quote.
std::string marker_script(const fs::path& marker, const char* word) {
  return "#!/bin/sh\necho " + std::string(word) + " > '" + marker.string() + "'\n";
}

// Polls up to 500 times, 10 ms apart, so it gives up after about 5 s. Existence alone is not
// enough: the shell creates the target of a redirection before echo writes to it, so a reader
// could find it empty.
bool wait_for_text(const fs::path& path) {
  for (int i = 0; i < 500; ++i) {
    if (fs::exists(path) && !test::read_file(path).empty()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Keeps the permission, set-id and sticky bits and drops the file type. A failed stat gives 0,
// which cannot be mistaken for the 0750 expected below.
unsigned mode_of(const fs::path& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

class UpdateCommands : public ::testing::Test {
 protected:
  UpdateCommands()
      : exe_(dir_ / "bin/quorvane-launcher"),
        home_("QUORVANE_HOME", (dir_ / "data").string()),
        update_url_("QUORVANE_UPDATE_URL", std::nullopt),
        cdn_("QUORVANE_CDN", std::nullopt),
        appimage_("APPIMAGE", exe_.string()),
        new_launcher_(marker_script(dir_ / "new-ran", "new")) {
    // The old executable gets the distinctive mode 0750, so the install test can see that the mode
    // is carried over to the new file.
    test::write_file(exe_, marker_script(dir_ / "old-ran", "old"));
    fs::permissions(exe_, fs::perms(0750));
    server_.http().Get("/launcher/latest.json", [this](const httplib::Request&, httplib::Response& res) {
      // Counts requests that overlap. The delay keeps each one open, so two at once would push the
      // peak to 2.
      const int now = ++manifests_in_flight_;
      most_manifests_in_flight_ = std::max(most_manifests_in_flight_.load(), now);
      std::this_thread::sleep_for(manifest_delay_);
      --manifests_in_flight_;
      // The file name is relative to the manifest: builds/quorvane-launcher is fetched as
      // /launcher/builds/quorvane-launcher, the route below.
      res.set_content(json_text({{"version", "v0.7.0"},
                                 {"file", "builds/quorvane-launcher"},
                                 {"sha256", hash_bytes(new_launcher_, HashKind::Sha256)}}),
                      "application/json");
    });
    server_.http().Get("/launcher/builds/quorvane-launcher", [this](const httplib::Request&, httplib::Response& res) {
      if (file_status_ != 200) {
        res.status = file_status_;
        return;
      }
      if (!slow_file_) {
        res.set_content(new_launcher_, "application/octet-stream");
        return;
      }
      // One byte every 20 ms, for at most 10 s: long enough to be cancelled.
      res.set_content_provider(500, "application/octet-stream",
                               [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 std::this_thread::sleep_for(20ms);
                                 return sink.write(offset % 2 ? "a" : "b", 1);
                               });
    });
    // The routes are in place before the server starts. The transport is made from the running
    // server, which is why it is an optional filled here and not in the initializer list.
    server_.start();
    transport_.emplace(test::connect_all_known_hosts(server_));
  }

  std::size_t file_requests() const {
    std::size_t count = 0;
    for (const auto& request : server_.requests())
      if (request.target == "/launcher/builds/quorvane-launcher") ++count;
    return count;
  }

  // Declaration order matters: exe_ and the environment values are built from dir_. Destruction
  // runs backwards, so the rig goes before the transport, the transport before the server, and the
  // directory last.
  test::TempDir dir_;
  fs::path exe_;
  test::ScopedEnv home_, update_url_, cdn_, appimage_;
  std::string new_launcher_;
  // Atomic because the test thread sets these while the server's handlers read them.
  std::atomic<int> file_status_{200};
  std::atomic<bool> slow_file_{false};
  std::chrono::milliseconds manifest_delay_{0};
  std::atomic<int> manifests_in_flight_{0};
  std::atomic<int> most_manifests_in_flight_{0};
  test::LoopbackServer server_;
  std::optional<test::ScopedTransport> transport_;
  CommandRig rig_;  // API base: the maker's own address
};

TEST_F(UpdateCommands, CheckUpdateAnswersTheUpdateInfo) {
  auto info = rig_.call("check_update");
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ((*info)["current"], "0.6.2");
  EXPECT_EQ((*info)["latest"], "v0.7.0");
  EXPECT_EQ((*info)["available"], true);
}

TEST_F(UpdateCommands, InstallReplacesTheExecutableStartsItAndAsksTheShellToExit) {
  // install_update has to lower this flag itself before it downloads; the check after the answer
  // sees it down.
  rig_.state.request_cancel();  // left over from a cancelled launch: must not stop the download
  auto answer = rig_.call("install_update");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, nullptr);
  EXPECT_EQ(rig_.shell.calls(), std::vector<std::string>{"exit 0"});
  EXPECT_FALSE(rig_.state.cancel_flag().load());

  EXPECT_EQ(test::read_file(exe_), new_launcher_);
  EXPECT_EQ(mode_of(exe_), 0750u);
  // The new launcher is a separate process that may write its marker after the answer has arrived,
  // hence the wait.
  ASSERT_TRUE(wait_for_text(dir_ / "new-ran"));
  EXPECT_EQ(test::read_file(dir_ / "new-ran"), "new\n");

  const auto events = rig_.shell.events();
  ASSERT_FALSE(events.empty());
  for (const auto& [event, payload] : events) EXPECT_EQ(event, "update-progress");
  EXPECT_EQ(events.back().second,
            (Json{{"bytes", new_launcher_.size()}, {"bytesTotal", 0}, {"done", 1}, {"total", 1}}));
}

TEST_F(UpdateCommands, FailuresAnswerTheirTextAndTheProgramKeepsRunning) {
  file_status_ = 404;
  auto missing = rig_.call("install_update");
  ASSERT_FALSE(missing);
  EXPECT_EQ(test::read_file(exe_), marker_script(dir_ / "old-ran", "old"));

  // The download succeeds but the executable cannot be replaced.
  file_status_ = 200;
  // Writing keep makes quorvane-launcher.old a non-empty directory, so the old executable cannot
  // be renamed to that name and the system reports error 21.
  test::write_file(dir_ / "bin/quorvane-launcher.old/keep", "x");  // the aside name is taken
  auto blocked = rig_.call("install_update");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), "Немає прав замінити " + exe_.string() + ": Is a directory (os error 21)");
  EXPECT_EQ(test::read_file(exe_), marker_script(dir_ / "old-ran", "old"));
  EXPECT_FALSE(fs::exists(dir_ / "new-ran"));
  // The finished download stays under its version's folder although the swap failed.
  EXPECT_TRUE(fs::exists(dir_ / "data/updates/v0.7.0/quorvane-launcher"));

  EXPECT_TRUE(rig_.shell.calls().empty());
}

TEST_F(UpdateCommands, CancelLaunchStopsTheDownload) {
  slow_file_ = true;
  auto install = rig_.start("install_update");
  // Cancelling waits until the file has been asked for. Since install_update lowers the flag when
  // it begins, an earlier cancel could be wiped out and the download would go on.
  for (int i = 0; i < 500 && file_requests() == 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(file_requests(), 1u);
  EXPECT_EQ(rig_.call("cancel_launch").value(), nullptr);
  auto answer = CommandRig::wait(std::move(install));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Скасовано");
  EXPECT_TRUE(rig_.shell.calls().empty());
  EXPECT_EQ(test::read_file(exe_), marker_script(dir_ / "old-ran", "old"));
}

TEST_F(UpdateCommands, TwoInstallCallsRunOneAfterTheOther) {
  // With each manifest held for 200 ms, two calls running side by side would both be counted, and
  // the peak would be 2 instead of 1.
  manifest_delay_ = 200ms;
  auto first = rig_.start("install_update");
  auto second = rig_.start("install_update");
  auto first_answer = CommandRig::wait(std::move(first));
  auto second_answer = CommandRig::wait(std::move(second));
  EXPECT_EQ(most_manifests_in_flight_.load(), 1);
  ASSERT_TRUE(first_answer) << first_answer.error();
  EXPECT_EQ(test::read_file(exe_), new_launcher_);
  EXPECT_EQ(file_requests(), 1u) << "the second call reuses the verified download";
  ASSERT_TRUE(second_answer) << second_answer.error();
  EXPECT_EQ(rig_.shell.calls(), (std::vector<std::string>{"exit 0", "exit 0"}));
}

}  // namespace
}  // namespace quorvane
