// The self-update against loopback content hosts: the manifest and what it yields, the download
// into the data directory, and HTTPS-only sources.
#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "support/loopback_server.hpp"
#include "support/temp_dir.hpp"
#include "update/update.hpp"
#include "util/build_info.hpp"
#include "util/digest.hpp"
#include "util/json.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// Tests fill this by position as status, body, location, endless, so a new field belongs at the
// end and the order must stay.
struct Route {
  int status = 200;
  std::string body;
  std::string location;
  bool endless = false;  // the body is sent again and again (up to 256 MiB)
};

// httplib calls the provider repeatedly after this function has returned, so the lambda keeps its
// own copy of the piece. With 64 KiB pieces the end comes after 4096 writes.
void send_endlessly(httplib::Response& res, std::string piece) {
  res.set_chunked_content_provider("application/json", [piece](std::size_t offset, httplib::DataSink& sink) {
    // The bound lets a test end even if the client reads on without a limit of its own.
    if (offset >= 256u * 1024 * 1024) {
      sink.done();
      return true;
    }
    // A false result, when the client has hung up, ends the transfer.
    return sink.write(piece.data(), piece.size());
  });
}

// emit() takes the lock because progress may be reported from another thread. The tests read
// events without it, so they may do so only after the download call has returned.
class RecordingSink final : public EventSink {
 public:
  void emit(std::string_view event, const nlohmann::json& payload) override {
    std::lock_guard lock(mutex_);
    events.emplace_back(std::string(event), payload);
  }
  std::mutex mutex_;
  std::vector<std::pair<std::string, nlohmann::json>> events;
};

// An HTTPS content host on port 443 of every known host and a plain-HTTP one on port 80,
// both serving the same routes.
class UpdateTest : public ::testing::Test {
 protected:
  UpdateTest()
      : home_("QUORVANE_HOME", dir_.path().string()),
        update_url_("QUORVANE_UPDATE_URL", std::nullopt),
        https_(test::LoopbackServer::Scheme::Https),
        http_(test::LoopbackServer::Scheme::Http) {
    // The catch-all handler is registered before start(), so no request can meet a server without
    // it.
    for (auto* server : {&https_, &http_}) {
      server->http().Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
      server->start();
    }
    // Each server offers entries for every known host and several ports. Keeping :443: from the
    // TLS server and :80: from the plain one sends each scheme to its own server. The plain one
    // has to be reachable: only then does a count of zero requests prove a refusal and not a
    // failed connection.
    std::vector<std::string> connect;
    for (const auto& entry : test::connect_all_known_hosts(https_))
      if (entry.find(":443:") != std::string::npos) connect.push_back(entry);
    for (const auto& entry : test::connect_all_known_hosts(http_))
      if (entry.find(":80:") != std::string::npos) connect.push_back(entry);
    transport_ = std::make_unique<test::ScopedTransport>(connect);
  }

  // Runs on the servers' threads while the test changes routes, hence the lock. Only the path is
  // looked up, so quorvane.net and cdn.quorvane.net serve the same files.
  void answer(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    const auto it = routes_.find(req.path);
    if (it == routes_.end()) {
      res.status = 404;
      return;
    }
    res.status = it->second.status;
    if (!it->second.location.empty()) res.set_header("Location", it->second.location);
    // The body is passed by value, so a later route() call cannot change a transfer that is still
    // running.
    if (it->second.endless) return send_endlessly(res, it->second.body);
    res.set_content(it->second.body, "application/octet-stream");
  }

  // Replaces an earlier route at the same path, which lets one test go through several answers in
  // turn.
  void route(const std::string& path, Route r) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(r);
  }
  void manifest(const nlohmann::json& json) { route("/launcher/latest.json", {200, json_text(json), ""}); }

  // Counts over both servers, so a request that went out over the wrong scheme is seen too.
  std::size_t requests_to(const std::string& path) const {
    std::size_t count = 0;
    for (const auto* server : {&https_, &http_})
      for (const auto& request : server->requests())
        if (request.target == path) ++count;
    return count;
  }

  // Brings success and failure into one text, so a table needs a single expected string for
  // either.
  static std::string answer_text(const Result<UpdateInfo>& info) {
    return info ? json_text(update_info_json(*info)) : "error: " + info.error();
  }

  const std::string base_ = "https://quorvane.net";
  test::TempDir dir_;
  test::ScopedEnv home_;
  test::ScopedEnv update_url_;
  test::LoopbackServer https_;
  test::LoopbackServer http_;
  std::unique_ptr<test::ScopedTransport> transport_;
  std::mutex mutex_;
  std::map<std::string, Route> routes_;
};

// Has the form of a SHA-256 digest but belongs to none of the served files, so it suits tests that
// stop before comparing content.
const std::string kDigest(64, 'a');

// A missing note is expected as JSON null, not as an absent key. The callers' flags assume a
// kVersion of at least 0.6.2 and below 0.7: "0.6.2-hotfix" is not available and "0.7" is.
std::string info_text(const char* latest, bool available, bool automatic, const char* note) {
  return json_text({{"current", kVersion},
                    {"latest", latest},
                    {"available", available},
                    {"automatic", automatic},
                    {"manualNote", note ? nlohmann::json(note) : nlohmann::json(nullptr)}});
}

TEST_F(UpdateTest, ManifestsGiveTheirUpdateInfo) {
  using nlohmann::json;
  // A valid entry: used under linux-x64 it must give an automatic update, and under windows-x64 it
  // must be ignored.
  const json platform_entry = {{"file", "Quorvane.AppImage"}, {"sha256", kDigest}};
  struct Case {
    const char* name;
    json manifest;
    std::string expected;
  };
  // There are three outcomes. A usable file and digest allow an automatic update, even when the
  // version is not newer. A missing or malformed field turns automatic off and gives a note. A
  // file address on a refused host or scheme fails the whole query. In the platform case the
  // root's file and digest are both bad, so a result without a note proves that neither was read.
  const std::vector<Case> cases = {
      {"leading v",
       {{"version", "v0.7"}, {"file", "q.AppImage"}, {"sha256", kDigest}},
       info_text("v0.7", true, true, nullptr)},
      {"equal with a suffix",
       {{"version", "0.6.2-hotfix"}, {"file", "q.AppImage"}, {"sha256", kDigest}},
       info_text("0.6.2-hotfix", false, true, nullptr)},
      {"older",
       {{"version", "0.6"}, {"file", "q.AppImage"}, {"sha256", kDigest}},
       info_text("0.6", false, true, nullptr)},
      {"platform entry wins over the root",
       {{"version", "0.7.0"}, {"platforms", {{"linux-x64", platform_entry}}}, {"file", "../x"}, {"sha256", "bad"}},
       info_text("0.7.0", true, true, nullptr)},
      {"other platforms only: the root is read",
       {{"version", "0.7.0"}, {"platforms", {{"windows-x64", platform_entry}}}, {"file", "q"}, {"sha256", "bad"}},
       info_text("0.7.0", true, false, "latest.json без sha256")},
      {"63 digits",
       {{"version", "0.7"}, {"file", "q"}, {"sha256", kDigest.substr(1)}},
       info_text("0.7", true, false, "latest.json без sha256")},
      {"65 digits",
       {{"version", "0.7"}, {"file", "q"}, {"sha256", kDigest + "a"}},
       info_text("0.7", true, false, "latest.json без sha256")},
      {"not hexadecimal",
       {{"version", "0.7"}, {"file", "q"}, {"sha256", std::string(63, 'a') + "g"}},
       info_text("0.7", true, false, "latest.json без sha256")},
      {"dotdot in the name",
       {{"version", "0.7"}, {"file", "../q.AppImage"}, {"sha256", kDigest}},
       info_text("0.7", true, false, "Некоректний шлях у latest.json")},
      {"backslash in the name",
       {{"version", "0.7"}, {"file", "a\\q"}, {"sha256", kDigest}},
       info_text("0.7", true, false, "Некоректний шлях у latest.json")},
      {"no file", {{"version", "0.7"}, {"sha256", kDigest}}, info_text("0.7", true, false, "latest.json без file")},
      {"no version", {{"file", "q"}, {"sha256", kDigest}}, info_text("", false, false, "latest.json без version")},
      {"version not a text",
       {{"version", 7}, {"file", "q"}, {"sha256", kDigest}},
       info_text("", false, false, "latest.json без version")},
      {"not an object", json::array({1, 2}), info_text("", false, false, "latest.json без version")},
      {"absolute own address",
       {{"version", "0.7"}, {"file", "https://quorvane.net/q"}, {"sha256", kDigest}},
       info_text("0.7", true, true, nullptr)},
      {"vendor host",
       {{"version", "0.7"}, {"file", "https://piston-data.mojang.com/q"}, {"sha256", kDigest}},
       "error: Оновлення дозволено лише з нашого CDN"},
      {"plain http file",
       {{"version", "0.7"}, {"file", "http://cdn.quorvane.net/q"}, {"sha256", kDigest}},
       "error: Оновлення дозволено лише з нашого CDN"},
      {"foreign host",
       {{"version", "0.7"}, {"file", "https://foreign.example/q"}, {"sha256", kDigest}},
       "error: Відхилено адресу з невідомого джерела: foreign.example"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    manifest(c.manifest);
    // Every case replaces the manifest at the same address, so each query has to fetch it anew.
    EXPECT_EQ(answer_text(query_update(base_)), c.expected);
  }
}

TEST_F(UpdateTest, ManifestFetchFailures) {
  route("/launcher/latest.json", {503, "busy", ""});
  EXPECT_EQ(answer_text(query_update(base_)), "error: Сервер оновлень відповів HTTP 503");

  route("/launcher/latest.json", {200, "{not json", ""});
  EXPECT_EQ(answer_text(query_update(base_)), "error: Некоректний latest.json");

  // latest.json is held in memory: a body without end stops at the limit.
  route("/launcher/latest.json", {200, std::string(64 * 1024, '['), "", true});
  // Opening brackets alone never make a complete document, so a body cut at the limit gives the
  // same error as malformed text.
  EXPECT_EQ(answer_text(query_update(base_)), "error: Некоректний latest.json");

  // A redirect to plain HTTP is refused even on our own host.
  route("/launcher/latest.json", {302, "", "http://cdn.quorvane.net/launcher/plain.json"});
  // The target is a valid manifest: had the redirect been followed, the query would have
  // succeeded.
  route("/launcher/plain.json", {200, R"({"version":"0.7","file":"q","sha256":")" + kDigest + "\"}", ""});
  EXPECT_EQ(answer_text(query_update(base_)), "error: Оновлення дозволено лише з нашого CDN");
  EXPECT_EQ(requests_to("/launcher/plain.json"), 0u);

  // So is a plain-HTTP hop that leads back to HTTPS.
  route("/launcher/latest.json", {302, "", "http://cdn.quorvane.net/launcher/hop.json"});
  route("/launcher/hop.json", {302, "", "https://cdn.quorvane.net/launcher/plain.json"});
  EXPECT_EQ(answer_text(query_update(base_)), "error: Оновлення дозволено лише з нашого CDN");
  // The chain ends on HTTPS, so a check of the final address alone would accept it. The zero count
  // shows that the hop was refused before its request went out.
  EXPECT_EQ(requests_to("/launcher/hop.json"), 0u);
}

TEST_F(UpdateTest, UpdateUrlOverride) {
  const nlohmann::json relative = {{"version", "0.7"}, {"file", "q"}, {"sha256", kDigest}};
  // The two manifests differ in version, so the answer tells which was read: 0.7 from the
  // override, 0.1 from the base address.
  route("/alt/latest.json", {200, json_text(relative), ""});
  manifest({{"version", "0.1"}, {"file", "q"}, {"sha256", kDigest}});
  {
    // An override of spaces only counts as not set.
    test::ScopedEnv blank("QUORVANE_UPDATE_URL", "   ");
    EXPECT_EQ(answer_text(query_update(base_)), info_text("0.1", false, true, nullptr));
  }
  {
    test::ScopedEnv plain("QUORVANE_UPDATE_URL", "http://cdn.quorvane.net/alt/latest.json");
    // The scheme of the override is checked before anything is sent, as the count below confirms.
    EXPECT_EQ(answer_text(query_update(base_)), "error: Оновлення дозволено лише з нашого CDN");
    EXPECT_EQ(requests_to("/alt/latest.json"), 0u);
  }
  test::ScopedEnv other("QUORVANE_UPDATE_URL", "https://quorvane.net/alt/latest.json");
  // A relative file name resolves against the folder of the manifest actually used, so "q" lands
  // below /alt/ and not below /launcher/.
  auto release = parse_update_release(update_manifest_url(), relative);
  ASSERT_TRUE(release) << release.error();
  EXPECT_EQ(release->url, "https://quorvane.net/alt/q");
  EXPECT_EQ(answer_text(query_update(base_)), info_text("0.7", true, true, nullptr));
}

TEST_F(UpdateTest, DownloadLandsInUpdatesAndIsReusedWithoutARequest) {
  const std::string file = "#!/bin/sh\necho new launcher\n";
  // hash_bytes gives lower-case hex and file_has_hash compares exactly, so a manifest digest in
  // upper case passes only if its case is levelled first.
  const std::string upper_digest = [&] {
    std::string d = hash_bytes(file, HashKind::Sha256);
    for (auto& c : d) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return d;
  }();
  // A relative name with leading slashes resolves below the manifest's folder.
  manifest({{"version", "v0.7.0"}, {"file", "//builds/Quorvane-0.7+linux.AppImage"}, {"sha256", upper_digest}});
  route("/launcher/builds/Quorvane-0.7+linux.AppImage", {200, file, ""});
  std::atomic<bool> cancel{false};
  RecordingSink sink;

  auto path = download_update(base_, cancel, emit_update_progress(sink));

  ASSERT_TRUE(path) << path.error();
  // The folder is the version as written, with its "v". The file name is the last part of the
  // address only, with "+" turned into "_".
  EXPECT_EQ(*path, dir_.path() / "updates" / "v0.7.0" / "Quorvane-0.7_linux.AppImage");
  EXPECT_EQ(test::read_file(*path), file);
  ASSERT_FALSE(sink.events.empty());
  for (const auto& [event, payload] : sink.events) {
    EXPECT_EQ(event, "update-progress");
    // The total size is reported as 0 throughout, also in the last event, where bytes has reached
    // the file's size.
    EXPECT_EQ(payload["bytesTotal"], 0);
  }
  EXPECT_EQ(json_text(sink.events.back().second),
            json_text({{"bytes", file.size()}, {"bytesTotal", 0}, {"done", 1}, {"total", 1}}));

  // Subtracting the manifest requests leaves those for anything else, whatever their path. If the
  // first call made one of each, this is 2 - 1 = 1, and after a second call that fetches only the
  // manifest 3 - 2 = 1.
  const auto file_requests = https_.request_count() - requests_to("/launcher/latest.json");
  sink.events.clear();
  auto again = download_update(base_, cancel, emit_update_progress(sink));
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(https_.request_count() - requests_to("/launcher/latest.json"), file_requests);
  // A reused file still reports completion once, with bytes 0 because nothing was transferred.
  ASSERT_EQ(sink.events.size(), 1u);
  EXPECT_EQ(json_text(sink.events[0].second), R"({"bytes":0,"bytesTotal":0,"done":1,"total":1})");

  // With the file gone there is nothing to reuse, so the set flag meets a download that would have
  // to run.
  fs::remove(*path);
  cancel = true;
  auto cancelled = download_update(base_, cancel, emit_update_progress(sink));
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), "Скасовано");
}

TEST_F(UpdateTest, EmptyVersionAndOddNamesGiveSafeFolderNames) {
  const std::string file = "build";
  // An empty version is still a text, so the download goes ahead, unlike the check of a manifest
  // without one.
  manifest(
      {{"version", ""}, {"file", "Quorvane+Launcher(x64).AppImage"}, {"sha256", hash_bytes(file, HashKind::Sha256)}});
  route("/launcher/Quorvane+Launcher(x64).AppImage", {200, file, ""});
  std::atomic<bool> cancel{false};
  RecordingSink sink;

  auto path = download_update(base_, cancel, emit_update_progress(sink));

  ASSERT_TRUE(path) << path.error();
  // The empty version becomes the folder "server", since an empty folder name would put the file
  // straight into updates. The plus sign and both parentheses each become "_", while dots stay.
  EXPECT_EQ(*path, dir_.path() / "updates" / "server" / "Quorvane_Launcher_x64_.AppImage");
  EXPECT_EQ(test::read_file(*path), file);
}

TEST_F(UpdateTest, DownloadRefusesWhatTheCheckRefuses) {
  std::atomic<bool> cancel{false};
  RecordingSink sink;
  manifest({{"version", "0.7"}, {"file", "https://launcher.mojang.com/q"}, {"sha256", kDigest}});
  // The download judges the manifest by itself and gives the same texts as the check, so it does
  // not depend on a query made earlier.
  EXPECT_EQ(download_update(base_, cancel, emit_update_progress(sink)).error(), kUpdateHostRefusedText);
  manifest({{"version", "0.7"}, {"file", "../q"}, {"sha256", kDigest}});
  EXPECT_EQ(download_update(base_, cancel, emit_update_progress(sink)).error(), "Некоректний шлях у latest.json");
  // Nothing is reported before the manifest has been accepted.
  EXPECT_TRUE(sink.events.empty());
}

TEST_F(UpdateTest, UpdateFileFollowsHttpsHopsOnly) {
  const std::string file = "new launcher";
  const std::string digest = hash_bytes(file, HashKind::Sha256);
  route("/launcher/real.AppImage", {200, file, ""});
  std::atomic<bool> cancel{false};
  RecordingSink sink;

  manifest({{"version", "0.7"}, {"file", "moved.AppImage"}, {"sha256", digest}});
  // The hop changes host but stays on HTTPS and on our own names, which is allowed.
  route("/launcher/moved.AppImage", {302, "", "https://cdn.quorvane.net/launcher/real.AppImage"});
  auto moved = download_update(base_, cancel, emit_update_progress(sink));
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(test::read_file(*moved), file);

  // Digest and content match here as well, so the plain-HTTP hop is the only reason left to fail.
  manifest({{"version", "0.7"}, {"file", "plain.AppImage"}, {"sha256", digest}});
  route("/launcher/plain.AppImage", {302, "", "http://cdn.quorvane.net/launcher/real.AppImage"});
  // The first half of the test has already fetched this path, so the count is compared with its
  // earlier value and not with zero.
  const auto fetched_before = requests_to("/launcher/real.AppImage");
  auto plain = download_update(base_, cancel, emit_update_progress(sink));
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error(),
            "Не вдалося завантажити файл plain.AppImage: Сервер переадресував на стороннє джерело — завантаження "
            "відхилено.");
  EXPECT_EQ(requests_to("/launcher/real.AppImage"), fetched_before);
  EXPECT_FALSE(fs::exists(dir_.path() / "updates" / "0.7" / "plain.AppImage"));
}

TEST(VersionOrderTest, ComparesThreeNumbers) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  // Numbers compare as numbers, so 10 is above 9, and missing parts count as 0. Spaces and
  // repeated leading "v" are dropped, but not "V", so "V1" has no readable first number and counts
  // as 0. A fourth number is ignored. 18446744073709551616 is one more than 64 bits hold and
  // counts as 0, while the value just below it still compares as itself.
  for (const Case c : {Case{"v0.7", "0.6.2", 1}, Case{"0.6.2-hotfix", "0.6.2", 0}, Case{"0.6", "0.6.2", -1},
                       Case{"0.6.10", "0.6.9", 1}, Case{"1.2", "1.2.0", 0}, Case{"0.7.0-beta", "0.7.0", 0},
                       Case{" vv1.0+build ", "1", 0}, Case{"1.x.3", "1.0.3", 0}, Case{"1.2.3.9", "1.2.3", 0},
                       Case{"18446744073709551616", "0", 0}, Case{"18446744073709551615", "1", 1}, Case{"V1", "0", 0},
                       Case{"", "0.0.0", 0}}) {
    SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
    const int order = compare_versions(c.a, c.b);
    // Reduces the result to -1, 0 or 1, as only its sign is relied on.
    EXPECT_EQ((order > 0) - (order < 0), c.expected);
  }
  // The suffix is cut off before the numbers are split, so the 2 of "rc.2" does not become a
  // fourth one.
  EXPECT_EQ(parse_version_numbers("v0.7.1-rc.2"), (std::vector<std::uint64_t>{0, 7, 1}));
  EXPECT_EQ(url_directory("https://h/a/b/latest.json"), "https://h/a/b/");
  // Without a slash there is no folder to cut to, and the text comes back whole.
  EXPECT_EQ(url_directory("latest.json"), "latest.json");
}

}  // namespace
}  // namespace quorvane
