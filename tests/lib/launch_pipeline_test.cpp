// The launch end to end: fake API (ticket, manifest), the vendor's hosts on loopback TLS, a
// small vanilla build whose client jar is the fake game, and a scripted game server.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "install/loader_fixtures.hpp"
#include "lib/launch_events.hpp"
#include "lib/launch_java.hpp"
#include "lib/launch_pipeline.hpp"
#include "ping/fake_game_server.hpp"
#include "ping/virtual_clock.hpp"
#include "support/fake_api.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_dir.hpp"
#include "support/vendor_hosts.hpp"
#include "util/digest.hpp"
#include "util/paths.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::ScopedEnv;
using test::TempDir;
using Strings = std::vector<std::string>;

// Fixture checksums are computed from the very bytes that are served, so changing a fixture's
// content needs no digest edited by hand.
std::string sha1_of(std::string_view bytes) { return hash_bytes(bytes, HashKind::Sha1); }

// Binary mode keeps the bytes unchanged, which matters because the client jar is read through here
// as well as logs. A file that can't be opened gives an empty string, so a missing log shows up as
// a failed search in the test rather than as an exception.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Takes the digits two at a time and drops an odd last one: "414" gives "A", since at i = 2 no
// full pair is left. Text that is not hexadecimal makes std::stoi throw.
std::string unhex(std::string_view digits) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
    bytes += static_cast<char>(std::stoi(std::string(digits.substr(i, 2)), nullptr, 16));
  return bytes;
}

// "servers.dat" as the JDK's modified UTF-8 reader sees it: (name, ip) in file order.
std::vector<std::pair<std::string, std::string>> read_server_list(const fs::path& file) {
  const auto classes = test::compiled_java_fixture("nbtreader");
  const auto listed = platform::run_captured("java", {"-cp", classes.string(), "ServersDatReader", file.string()});
  // EXPECT is used because ASSERT returns without a value and so can't stand in a function that
  // returns one. The test is marked failed but runs on, hence the separate check of listed before
  // its output is read.
  EXPECT_TRUE(listed.has_value() && listed->status.code == 0) << (listed ? listed->stderr_text : listed.error());
  std::vector<std::pair<std::string, std::string>> entries;
  if (!listed) return entries;
  std::istringstream lines(listed->stdout_text);
  for (std::string line; std::getline(lines, line);) {
    const auto first = line.find('\t');
    // When a line has only two columns, second is npos; the length passed to substr is then larger
    // than the text, and substr cuts it to the line's end. With a third column the address stops
    // at the second tab.
    const auto second = line.find('\t', first + 1);
    entries.emplace_back(unhex(line.substr(0, first)), unhex(line.substr(first + 1, second - first - 1)));
  }
  return entries;
}

// Members are built in the order written and destroyed in reverse, and the order carries meaning:
// the folders exist before the variables that name them, the hosts before the transport that
// connects to them, and the API before the state that takes its address. The watcher of a started
// game reports to events after launch_pipeline has returned, so a test that starts a game must
// wait for its "game-exit" before it ends and the sink goes away.
class LaunchPipelineTest : public ::testing::Test {
 protected:
  TempDir home;
  TempDir profile;
  ScopedEnv home_env{"QUORVANE_HOME", home.path().string()};
  // HOME points to a scratch folder too, so code that follows it while a test runs does not reach
  // the real home of whoever runs the tests.
  ScopedEnv profile_env{"HOME", profile.path().string()};
  ScopedEnv cdn_env{"QUORVANE_CDN", std::nullopt};
  // The started game inherits this variable and writes what it was given to the named file.
  // Besides holding the values, the file's mere existence tells whether a game ran at all, and
  // several tests rely on that.
  ScopedEnv record_env{"FAKEGAME_RECORD", (home / "record.txt").string()};
  test::VendorHosts hosts;
  test::ScopedTransport transport{test::connect_all_known_hosts(hosts.server())};
  test::FakeApi api;
  test::FakeGameServer game_server;
  AppState state{api.base_url()};
  test::RecordingSink events;
  json manifest;
  // canonical() throws when the path does not exist, so on a machine without /usr/bin/java the
  // fixture fails while it is being built, before SetUp runs.
  std::string java = fs::canonical("/usr/bin/java").string();

  void SetUp() override {
    // The classes are compiled once per test program, but the jar is packed anew in each test's
    // own home folder.
    const std::string client_jar =
        read_text(test::jar_of(test::compiled_java_fixture("fakegame"), home / "scratch/fake.jar"));
    const std::string index = R"({"objects":{}})";
    // The build is put together from the inside out, because each layer carries the checksum of
    // the one below: the jar and the asset index must be final before the description, and the
    // description before the manifest. hosts.add() registers the content and gives back the
    // address that goes beside its checksum.
    const json description = {
        {"id", "qv-test"},
        {"mainClass", "FakeGame"},
        {"downloads",
         {{"client",
           {{"url", hosts.add("piston-data.mojang.com", "/v1/objects/c/client.jar", client_jar)},
            {"sha1", sha1_of(client_jar)},
            {"size", client_jar.size()}}}}},
        {"libraries", json::array()},
        {"assetIndex",
         {{"id", "qv-1"},
          {"url", hosts.add("piston-meta.mojang.com", "/v1/packages/i/qv-1.json", index)},
          {"sha1", sha1_of(index)}}},
        {"arguments", {{"jvm", {"-cp", "${classpath}"}}, {"game", {"--gameDir", "${game_directory}"}}}},
    };
    // Dumped once and kept: the served body and versionJsonSha1 must come from the same text.
    const std::string description_text = description.dump();
    manifest = {
        {"slug", "survival"},
        {"loader", "vanilla"},
        {"minecraftVersion", "qv-test"},
        {"minecraft",
         {{"versionJsonUrl", hosts.add("piston-meta.mojang.com", "/v1/packages/d/qv-test.json", description_text)},
          {"versionJsonSha1", sha1_of(description_text)}}},
        {"javaVersion", "17"},
        {"files", json::array()},
        {"installDirName", "survival-dir"},
    };
    // The handler captures the fixture and reads manifest at the time of each request. A test can
    // therefore still change the loader or add files after SetUp, as long as it does so before the
    // launch asks for the manifest.
    api.handle("GET", "/api/launcher/manifest/survival",
               [this](const test::FakeRequest&) { return test::FakeReply::json(200, manifest); });
    // The UUID comes without dashes and in mixed case, so a launch that passes it on has to
    // normalise it first.
    api.reply("POST", "/api/game/auth/ticket", 200,
              {{"data", {{"ticket", "T-SECRET"}, {"stableUuid", "0123456789ABCDEF0123456789abcdef"}}}});
    state.api().keep_session(api.base_url(), Session{"access-token", "refresh-token", {{"username", "Alex"}}});
    game_server.start();
  }

  // A request with usable defaults that tests adjust before launching. Its memory lies below the
  // least allowed, so 1024 ends up as -Xmx2048M in the game's arguments. The port is read from the
  // running game server, which is why SetUp starts that server first.
  LaunchRequest request() const {
    LaunchRequest r;
    r.slug = "survival";
    r.server_name = "Виживання";
    r.host = "127.0.0.1";
    r.port = game_server.port();
    r.ram_mb = 1024;
    r.java_path = java;
    // The list repeats addresses under other names: the first entry has the chosen server's
    // address and the last two share theirs. Of these three, only "Креатив" should be added after
    // the chosen server.
    r.servers = {{"Виживання copy", "127.0.0.1", game_server.port()},
                 {"Креатив", "creative.quorvane.net", 25565},
                 {"Креатив again", "creative.quorvane.net", 25565}};
    return r;
  }

  // The folder is named by the manifest's installDirName, not by the slug, and the two differ here
  // so that a mix-up shows.
  fs::path instance() const { return home / "instances" / "survival-dir"; }

  // An optional mod of the build, served by the fake API (an own host).
  void add_optional_mod(const std::string& id) {
    const std::string bytes = "mod " + id;
    api.reply("GET", "/files/" + id + ".jar", test::FakeReply::text(200, bytes, "application/java-archive"));
    // Changes the manifest member, so it must be called before the launch it is meant for.
    manifest["files"].push_back({{"path", "mods/" + id + ".jar"},
                                 {"optional", true},
                                 {"id", id},
                                 {"url", api.base_url() + "/files/" + id + ".jar"},
                                 {"sha1", sha1_of(bytes)}});
  }

  // The stages in the order they were first reported.
  Strings stages() const {
    // Only neighbouring repeats are merged: auth, auth, manifest gives auth, manifest, but a stage
    // that returns after another one is listed again. Events of several launches in one test run
    // together, so an exact comparison has to be made before a second launch.
    Strings out;
    for (const auto& e : events.events())
      if (e.name == "launch-progress" && (out.empty() || out.back() != e.payload["stage"].get<std::string>()))
        out.push_back(e.payload["stage"]);
    return out;
  }

  // Each line is a kind, a tab and a value, split at the first tab so that a value may hold tabs
  // itself: "arg\t--gameDir" becomes ("arg", "--gameDir"). When no game has run the file is
  // missing and the result is empty.
  std::vector<std::pair<std::string, std::string>> record() const {
    std::vector<std::pair<std::string, std::string>> lines;
    std::ifstream in(home / "record.txt");
    for (std::string line; std::getline(in, line);) {
      const auto tab = line.find('\t');
      lines.emplace_back(line.substr(0, tab), line.substr(tab + 1));
    }
    return lines;
  }
};

TEST_F(LaunchPipelineTest, VanillaLaunchStartsTheGameAndReportsItsExit) {
  auto r = request();
  r.build_id = "";  // an empty build id asks for the slug's manifest
  const auto result = launch_pipeline(state, events, r);
  ASSERT_TRUE(result.has_value()) << result.error();
  const fs::path log = instance() / "logs" / "launcher-game.log";
  EXPECT_EQ(result->at("version"), "qv-test");
  EXPECT_EQ(result->at("log"), log.string());
  // The manifest lists no files, so every count is zero. The client jar was fetched in the "game"
  // stage and is not counted here.
  EXPECT_EQ(json_text(result->at("files")),
            R"({"downloaded":0,"files":0,"kept":0,"quarantined":[],"rejected":[],"verified":0})");
  // The whole key set is compared, so an extra key in the result fails the test as well. The JSON
  // object iterates in sorted key order, hence the alphabetical list.
  const auto keys = Strings{"files", "log", "pid", "version"};
  Strings got;
  for (const auto& [key, _] : result->items()) got.push_back(key);
  EXPECT_EQ(got, keys);

  const auto game = state.current_game();
  ASSERT_TRUE(game.has_value());
  EXPECT_EQ(game->pid, result->at("pid").get<std::uint32_t>());
  EXPECT_EQ(game->slug, "survival");
  EXPECT_EQ(game->log, log);

  // launch_pipeline returns once the game is started, not when it ends. The log and the record are
  // complete only after this event, so they are read below it.
  const auto exit = events.wait_for("game-exit");
  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ((*exit)["code"], 0);
  EXPECT_EQ((*exit)["crashed"], false);
  // A vanilla build reports no "loader" stage; the NeoForge test expects it between "game" and
  // "files".
  EXPECT_EQ(stages(), (Strings{"auth", "manifest", "java", "game", "files", "server", "launch"}));

  const std::string log_text = read_text(log);
  EXPECT_NE(log_text.find("[fake game] stdout"), std::string::npos) << log_text;
  EXPECT_NE(log_text.find("[fake game] stderr line"), std::string::npos) << log_text;

  // Grouping keeps the order within each kind, so the indexes below are positions among the
  // arguments of that kind.
  std::map<std::string, Strings> recorded;
  for (const auto& [kind, value] : record()) recorded[kind].push_back(value);
  EXPECT_EQ(recorded["cwd"], Strings{instance().string()});
  EXPECT_EQ(recorded["jvm"][0], "-Xms512M");
  EXPECT_EQ(recorded["jvm"][1], "-Xmx2048M");  // 1024 is raised to the least memory
  // Compared without echoing: the ticket stays out of test output too.
  EXPECT_TRUE(recorded["prop"][1] == "kelvetra.ticket=T-SECRET") << "the ticket property differs";
  const std::string address = "127.0.0.1:" + std::to_string(game_server.port());
  // The description's own arguments come first, with ${game_directory} filled in, and the server
  // to join is added after them.
  EXPECT_EQ(recorded["arg"], (Strings{"--gameDir", instance().string(), "--quickPlayMultiplayer", address}));

  const auto ticket_requests = api.requests_to("POST", "/api/game/auth/ticket");
  ASSERT_EQ(ticket_requests.size(), 1u);
  EXPECT_EQ(ticket_requests[0].json(), json({{"serverSlug", "survival"}}));
  EXPECT_EQ(ticket_requests[0].bearer(), "access-token");
  ASSERT_EQ(api.requests_to("GET", "/api/launcher/manifest/survival").size(), 1u);
  EXPECT_EQ(api.requests_to("GET", "/api/launcher/manifest/survival")[0].target,
            "/api/launcher/manifest/survival?locale=uk");

  // The Login Start of a wake attempt would carry this UUID; here the server was awake.
  EXPECT_TRUE(game_server.logins().empty());
  // The chosen address appears under the name from server_name, not as "Виживання copy", and the
  // repeated creative address keeps the name it had first.
  const auto listed = read_server_list(instance() / "servers.dat");
  EXPECT_EQ(listed, (std::vector<std::pair<std::string, std::string>>{{"Виживання", address},
                                                                      {"Креатив", "creative.quorvane.net:25565"}}));
}

// A NeoForge build: the shared installer fixture (one library, one copy processor) with the fake
// game as its main class; the loader's game jar is the vanilla client jar (the fake game) copied in.
TEST_F(LaunchPipelineTest, NeoForgeLaunchRunsTheProcessorsOnceAndPutsTheLoaderFirst) {
  test::NeoForgeFixture neoforge(home / "scratch");
  neoforge.description["mainClass"] = "FakeGame";
  neoforge.description["arguments"] = {{"game", {"--neo", "${version_name}"}}};
  // serve() stands after the edits to the description and before the manifest update below, which
  // needs the digest it returns.
  const std::string digest = neoforge.serve(api, home / "scratch");
  // Written in mixed case, yet the launch must still recognise the loader.
  manifest["loader"] = "NeoForge";
  manifest["loaderVersion"] = neoforge.version;
  // update() replaces or adds just the keys it is given; the slug, the Java version and the rest
  // of the manifest stay.
  manifest.update(test::NeoForgeFixture::pinned_manifest(digest));

  add_optional_mod("minimap");
  auto chosen = request();
  chosen.optional_mods = {"minimap"};

  const auto first = launch_pipeline(state, events, chosen);
  ASSERT_TRUE(first.has_value()) << first.error();
  ASSERT_TRUE(events.wait_for_count("game-exit", 1));
  EXPECT_EQ(first->at("version"), "neoforge-21.1.999");
  EXPECT_EQ(first->at("files").at("downloaded"), 1);  // the chosen optional mod
  EXPECT_TRUE(fs::exists(instance() / "mods/minimap.jar"));
  EXPECT_EQ(stages(), (Strings{"auth", "manifest", "java", "game", "loader", "files", "server", "launch"}));
  std::map<std::string, Strings> recorded;
  for (const auto& [kind, value] : record()) recorded[kind].push_back(value);
  const fs::path game_jar = home / "versions/neoforge-21.1.999/neoforge-21.1.999.jar";
  // The order is the point: the loader's library must come before the game jar.
  EXPECT_EQ(recorded["classpath"],
            Strings{(home / "libraries" / test::NeoForgeFixture::kLibraryPath).string() + ":" + game_jar.string()});
  const std::string address = "127.0.0.1:" + std::to_string(game_server.port());
  // Three sources in a fixed order: the vanilla game arguments, the loader's own, then the server
  // to join. ${version_name} is filled with the loader's version, not with "qv-test".
  EXPECT_EQ(recorded["arg"], (Strings{"--gameDir", instance().string(), "--neo", "neoforge-21.1.999",
                                      "--quickPlayMultiplayer", address}));

  // A second launch of the same build finds the processors' work done.
  fs::remove(home / "record.txt");
  const auto second = launch_pipeline(state, events, request());
  ASSERT_TRUE(second.has_value()) << second.error();
  ASSERT_TRUE(events.wait_for_count("game-exit", 2));
  // The record of the first game was removed above, so this file can only come from the second
  // one.
  EXPECT_TRUE(fs::exists(home / "record.txt"));
  const std::string install_log = read_text(home / "logs/neoforge-install.log");
  std::size_t runs = 0;
  // Counts the processor's line in the log as it stands after both launches. One hit means the
  // second launch skipped the processor; had it run again and added to the log, there would be
  // two.
  for (auto pos = install_log.find("processor out: copy"); pos != std::string::npos;
       pos = install_log.find("processor out: copy", pos + 1))
    ++runs;
  EXPECT_EQ(runs, 1u) << install_log;
  // Counted over both launches: the second one must not download the installer again.
  EXPECT_EQ(api.count("GET", neoforge.installer_target()), 1u);
  EXPECT_TRUE(fs::exists(neoforge.patched_client(home.path())));
}

// The mod and the request match those of the NeoForge test, where one file is downloaded; only the
// loader differs, and here the count is zero.
TEST_F(LaunchPipelineTest, OptionalModsOfAVanillaLaunchAreNotSynced) {
  add_optional_mod("minimap");
  auto chosen = request();
  chosen.optional_mods = {"minimap"};
  const auto result = launch_pipeline(state, events, chosen);
  ASSERT_TRUE(result.has_value()) << result.error();
  ASSERT_TRUE(events.wait_for("game-exit").has_value());
  EXPECT_EQ(result->at("files").at("downloaded"), 0);
  EXPECT_FALSE(fs::exists(instance() / "mods/minimap.jar"));
}

// A launch while the last game still runs starts another game and takes over the record; the
// first game's watcher still reports its own exit.
TEST_F(LaunchPipelineTest, SecondLaunchWhileTheFirstGameRunsReplacesTheRecord) {
  const fs::path hold = home / "hold";
  test::write_file(hold, "");
  // The fake game stays alive while this file exists. The variable must be set before the
  // launches, since a process gets its environment when it starts.
  ScopedEnv hold_env("FAKEGAME_HOLD", hold.string());
  const auto first = launch_pipeline(state, events, request());
  ASSERT_TRUE(first.has_value()) << first.error();
  const auto second = launch_pipeline(state, events, request());
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_NE(first->at("pid"), second->at("pid"));
  EXPECT_EQ(state.current_game()->pid, second->at("pid").get<std::uint32_t>());
  // A limit of zero checks the events once without waiting. Both games are held at this point, so
  // none may have exited yet.
  EXPECT_FALSE(events.wait_for_count("game-exit", 1, std::chrono::seconds(0)));
  fs::remove(hold);
  // Removing the file frees both games, and two exits must arrive: replacing the record does not
  // silence the first game's watcher.
  EXPECT_TRUE(events.wait_for_count("game-exit", 2));
}

// A Java that passes the version check and is gone when the game should start.
TEST_F(LaunchPipelineTest, GameThatCannotStartLeavesNoRecord) {
  const fs::path vanishing = home / "vanishing-java";
  // The script answers the version check with 17.0.9 on standard error and then deletes itself
  // through $0. The check passes, and the later start finds no file.
  test::write_file(vanishing, "#!/bin/sh\necho 'openjdk version \"17.0.9\" 2023-10-17' >&2\nrm -f -- \"$0\"\n");
  fs::permissions(vanishing, fs::perms::owner_all);
  auto r = request();
  r.java_path = vanishing.string();
  const auto result = launch_pipeline(state, events, r);
  ASSERT_FALSE(result.has_value());
  // Only the beginning is compared; it holds the launcher's text followed by the system's reason.
  EXPECT_TRUE(result.error().starts_with("Не вдалося запустити гру: No such file or directory")) << result.error();
  EXPECT_FALSE(state.current_game().has_value());
  // The log is there although no game ran, so it is created before the start is tried.
  EXPECT_TRUE(fs::exists(instance() / "logs/launcher-game.log"));
  EXPECT_EQ(stages().back(), "launch");
}

// A Java chosen by a path relative to the launcher's working folder: the game starts in the
// instance directory, and it must still be that checked Java, not a file of that name there.
TEST_F(LaunchPipelineTest, RelativeJavaPathStartsTheJavaThatWasChecked) {
  test::ScopedCwd cwd("/");
  auto r = request();
  // From "/" a path such as "usr/lib/jvm/bin/java" names the same file as with its leading slash.
  // From the instance directory it would name a different place, so the launch has to settle the
  // path before it changes folder.
  r.java_path = fs::path(java).relative_path().string();
  const auto result = launch_pipeline(state, events, r);
  ASSERT_TRUE(result.has_value()) << result.error();
  ASSERT_TRUE(events.wait_for("game-exit").has_value());
  std::map<std::string, Strings> recorded;
  for (const auto& [kind, value] : record()) recorded[kind].push_back(value);
  EXPECT_EQ(recorded["cwd"], Strings{instance().string()});
}

// A data directory given relative to the launcher's working folder: the game starts in the
// instance directory, so its classpath and game folder must still name the installed files.
TEST_F(LaunchPipelineTest, RelativeDataDirectoryStillNamesTheInstalledFiles) {
  // With a home of "/tmp/a", the working folder becomes "/tmp" and the variable "a". Both are
  // undone in reverse order when the test ends, and the variable returns to the absolute path set
  // by the fixture.
  test::ScopedCwd cwd(home.path().parent_path());
  ScopedEnv relative_home("QUORVANE_HOME", home.path().filename().string());
  const auto result = launch_pipeline(state, events, request());
  ASSERT_TRUE(result.has_value()) << result.error();
  const auto exit = events.wait_for("game-exit");
  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ((*exit)["code"], 0) << read_text(instance() / "logs/launcher-game.log");
  EXPECT_EQ(result->at("log"), (instance() / "logs/launcher-game.log").string());
  std::map<std::string, Strings> recorded;
  for (const auto& [kind, value] : record()) recorded[kind].push_back(value);
  // home is the absolute path, so this holds only if the relative setting was resolved before the
  // game's arguments were built.
  EXPECT_EQ(recorded["classpath"], Strings{(home / "versions/qv-test/qv-test.jar").string()});
  ASSERT_FALSE(recorded["arg"].empty());
  EXPECT_EQ(recorded["arg"][1], instance().string());
}

TEST_F(LaunchPipelineTest, ServerListThatCannotBeWrittenDoesNotStopTheLaunch) {
  test::write_file(instance() / "servers.dat" / "in-the-way", "x");  // a folder where the file goes
  const auto result = launch_pipeline(state, events, request());
  ASSERT_TRUE(result.has_value()) << result.error();
  // The failed write is not returned as an error of the launch: the folder is left as it was, and
  // the game still starts and runs to its exit.
  EXPECT_TRUE(fs::is_directory(instance() / "servers.dat"));
  EXPECT_TRUE(events.wait_for("game-exit").has_value());
}

TEST_F(LaunchPipelineTest, TicketNeverReachesEventsOrStandardError) {
  testing::internal::CaptureStderr();
  const auto result = launch_pipeline(state, events, request());
  ASSERT_TRUE(result.has_value()) << result.error();
  ASSERT_TRUE(events.wait_for("game-exit").has_value());
  // The capture ends only after "game-exit", so that output written while the game runs is covered
  // as well as that of the launch itself.
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("T-SECRET"), std::string::npos) << "the ticket was written to standard error";
  // The whole payload is searched as text, which reaches nested values too. The comparison prints
  // positions rather than the text, so a failure does not itself show the ticket.
  for (const auto& e : events.events())
    EXPECT_EQ(e.payload.dump().find("T-SECRET"), std::string::npos) << "the ticket is in a " << e.name << " event";
  EXPECT_EQ(result->dump().find("T-SECRET"), std::string::npos) << "the ticket is in the launch result";
}

TEST_F(LaunchPipelineTest, ServerListStartsWithTheChosenServerWithoutRepeats) {
  const auto entries = server_list_entries(request());
  const std::string own = "127.0.0.1:" + std::to_string(game_server.port());
  // ASSERT, because the lines below index into the list. The chosen server and three listed ones
  // make four candidates, of which two addresses are left.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "Виживання");
  EXPECT_EQ(entries[0].ip, own);
  EXPECT_EQ(entries[1].name, "Креатив");
  EXPECT_EQ(entries[1].ip, "creative.quorvane.net:25565");
}

TEST_F(LaunchPipelineTest, CancelWhileTheServerSleepsStartsNoGame) {
  // The status answer stays the same for every ping, so the server never seems to wake and the
  // launch can only end by the cancel.
  game_server.status_answer = [](int) { return test::text_packet(test::status_json(R"("Сервер спить")")); };
  // The hook runs on the emitting thread inside emit(), so the cancel is set before the pipeline
  // goes on, with no timing involved. It looks at the message and not the stage, because the
  // cancel should come once the waking has begun.
  events.on_event = [this](const test::RecordingSink::Event& e) {
    if (e.name == "launch-progress" && e.payload["message"].get<std::string>().starts_with("Сервер прокидається"))
      state.request_cancel();
  };
  const auto result = launch_pipeline(state, events, request());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Скасовано");
  EXPECT_FALSE(state.current_game().has_value());
  EXPECT_FALSE(fs::exists(home / "record.txt"));
  EXPECT_EQ(stages().back(), "server");
  // The wake attempt carried the player and the ticket's UUID.
  ASSERT_EQ(game_server.logins().size(), 1u);
  EXPECT_EQ(game_server.logins()[0].name, "Alex");
  // The ticket's hexadecimal text arrives as sixteen raw bytes, two digits to a byte. None of them
  // is zero, so the string is not cut short when built from the literal.
  EXPECT_EQ(game_server.logins()[0].uuid,
            std::string("\x01\x23\x45\x67\x89\xab\xcd\xef\x01\x23\x45\x67\x89\xab\xcd\xef"));
}

// A cancel raised at any stage before "launch" ends the launch with the cancel text and starts
// nothing, also where no download or wait is left to notice it (the server is awake).
TEST_F(LaunchPipelineTest, CancelBeforeTheLaunchStageStartsNoGame) {
  // "loader" is not in the list because a vanilla build never reports it, so a cancel tied to it
  // would not be raised.
  for (const std::string at : {"auth", "manifest", "java", "game", "files", "server"}) {
    SCOPED_TRACE(at);
    // The state is shared by all rounds; the flag of the round before must be dropped, or this
    // round could end for the old reason instead of its own.
    state.clear_cancel();
    events.on_event = [this, at](const test::RecordingSink::Event& e) {
      if (e.name == "launch-progress" && e.payload["stage"] == at) state.request_cancel();
    };
    const auto result = launch_pipeline(state, events, request());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Скасовано");
    // The sink is not emptied between rounds, so this looks through the events of every round so
    // far.
    const Strings seen = stages();
    EXPECT_EQ(std::find(seen.begin(), seen.end(), "launch"), seen.end());
  }
  EXPECT_FALSE(state.current_game().has_value());
  EXPECT_FALSE(fs::exists(home / "record.txt"));
}

// The installers' files may take up to 900 s to stall out, but a cancel ends a stalled one at
// once.
TEST_F(LaunchPipelineTest, CancelEndsAStalledGameFileWithinASecond) {
  hosts.hold("piston-data.mojang.com", "/v1/objects/c/client.jar");
  std::chrono::steady_clock::time_point raised;
  // Waits until the transfer is really held, then a little longer, so that the launch is already
  // stuck on the file when the cancel comes. The time is noted just before the cancel is raised.
  std::thread canceller([&] {
    if (!hosts.wait_for_held_transfer()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    raised = std::chrono::steady_clock::now();
    state.request_cancel();
  });
  const auto result = launch_pipeline(state, events, request());
  // Measured before join(), so that waiting for the thread adds nothing to the time.
  const auto took = std::chrono::steady_clock::now() - raised;
  canceller.join();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Скасовано");
  EXPECT_LT(took, std::chrono::seconds(1));
  EXPECT_EQ(stages().back(), "game");
}

// A server still asleep when the wait runs out: the player is told and the game starts anyway.
TEST_F(LaunchPipelineTest, ServerThatStaysAsleepStillStartsTheGame) {
  game_server.status_answer = [](int) { return test::text_packet(test::status_json(R"("Сервер спить")")); };
  // Handed to the pipeline so that the wait for the server can run out in virtual time.
  test::VirtualClock clock;
  const auto result = launch_pipeline(state, events, request(), clock);
  ASSERT_TRUE(result.has_value()) << result.error();
  ASSERT_TRUE(events.wait_for("game-exit").has_value());
  // Keeps the messages of the "server" stage in order; the last one must be the notice that the
  // wait was given up.
  Strings server_messages;
  for (const auto& e : events.events())
    if (e.name == "launch-progress" && e.payload["stage"] == "server") server_messages.push_back(e.payload["message"]);
  ASSERT_FALSE(server_messages.empty());
  EXPECT_EQ(server_messages.back(), "Сервер ще запускається — гра підключиться, щойно він буде готовий");
  EXPECT_EQ(stages().back(), "launch");
}

TEST_F(LaunchPipelineTest, UnreachableServerIsReportedAndTheGameStartsAnyway) {
  auto r = request();
  // Nothing listens on this port, so the ping fails, unlike a sleeping server, which answers with
  // a status.
  r.port = static_cast<std::uint16_t>(test::unused_loopback_port());
  testing::internal::CaptureStderr();
  const auto result = launch_pipeline(state, events, r);
  // The capture is ended before the first ASSERT, so standard error is restored even when the
  // launch failed.
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_NE(err.find("server ping: сервер 127.0.0.1:" + std::to_string(r.port) + " недоступний: "), std::string::npos)
      << err;
  EXPECT_TRUE(events.wait_for("game-exit").has_value());
}

TEST_F(LaunchPipelineTest, FullServerStopsWithItsText) {
  // A status of "SLEEPING" counts as asleep just like the Ukrainian text in the other tests, which
  // makes the launch try to wake the server by logging in. That login is refused with a text, and
  // the launch stops with it instead of waiting on.
  game_server.status_answer = [](int) { return test::text_packet(test::status_json(R"("SLEEPING")")); };
  game_server.login_answer = [](int) -> std::optional<std::string> {
    return test::text_packet(R"({"text":"Досягнуто максимум гравців"})");
  };
  const auto result = launch_pipeline(state, events, request());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Досягнуто максимум гравців");
  EXPECT_FALSE(state.current_game().has_value());
}

TEST_F(LaunchPipelineTest, OtherLoaderIsRefusedAfterJavaAndGameFiles) {
  manifest["loader"] = "Fabric";
  const auto result = launch_pipeline(state, events, request());
  ASSERT_FALSE(result.has_value());
  // The loader's name comes back in lower case: "Fabric" in the manifest, «fabric» in the message.
  EXPECT_EQ(result.error(), "Завантажувач «fabric» поки не підтримується лаунчером.");
  EXPECT_EQ(stages(), (Strings{"auth", "manifest", "java", "game"}));
  EXPECT_TRUE(fs::exists(home / "versions" / "qv-test" / "qv-test.jar"));
}

// The ticket's and the manifest's failures end the launch with the API's texts unchanged; a
// failed ticket stops before the manifest is asked for, and no session sends nothing at all.
TEST_F(LaunchPipelineTest, TicketAndManifestFailuresStopWithTheirTexts) {
  // One row of the table. arrange may change the request, the API's replies or the session,
  // whatever the failure needs.
  struct Case {
    const char* what;
    std::function<void(LaunchRequest&)> arrange;
    std::string text;
    std::string manifest_asked;  // the manifest path requested, or "" for none
  };
  // The order of the rows matters, because their changes are not undone. The manifest rows need a
  // working ticket, so they come before the rows that break it, and the row that drops the session
  // must be last.
  const Case cases[] = {
      {"unpublished build, its id sanitised",
       [this](LaunchRequest& r) {
         // Slashes and the space each become "_" while the dots stay, so "build/../7 x" is asked
         // for as "build_.._7_x", a single path segment.
         r.build_id = "build/../7 x";
         api.reply("GET", "/api/launcher/manifest/build_.._7_x", 404, {{"message", "no"}});
       },
       "Збірку цього сервера ще не опубліковано.", "/api/launcher/manifest/build_.._7_x"},
      {"manifest that is not JSON",
       [this](LaunchRequest& r) {
         r.build_id = "broken";
         api.reply("GET", "/api/launcher/manifest/broken", test::FakeReply::text(200, "<html>"));
       },
       "Сервер повернув некоректну відповідь.", "/api/launcher/manifest/broken"},
      {"ticket refused",
       [this](LaunchRequest&) { api.reply("POST", "/api/game/auth/ticket", 403, {{"message", "banned"}}); },
       "Доступ заборонено для цього акаунта.", ""},
      {"API down", [this](LaunchRequest&) { api.reply("POST", "/api/game/auth/ticket", 503, json::object()); },
       "Сервер Quorvane тимчасово недоступний (HTTP 503).", ""},
      {"signed out", [this](LaunchRequest&) { state.api().clear_session_memory(); }, "SESSION_EXPIRED", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Empties the request log so that each row sees only its own requests. The count after the
    // loop therefore belongs to the last row, the one without a session.
    api.clear_log();
    auto r = request();
    c.arrange(r);
    const auto result = launch_pipeline(state, events, r);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.text);
    Strings manifests;
    for (const auto& logged : api.requests())
      if (logged.path.starts_with(test::api_path::kManifestPrefix)) manifests.push_back(logged.path);
    // Compares the full list, so a manifest asked for twice fails as well as one asked for after a
    // refused ticket.
    EXPECT_EQ(manifests, c.manifest_asked.empty() ? Strings{} : Strings{c.manifest_asked});
  }
  EXPECT_EQ(api.request_count(), 0u) << "without a session not even the ticket is asked for";
  EXPECT_FALSE(state.current_game().has_value());
}

TEST(LaunchIdentity, PlayerUuidTable) {
  struct Case {
    std::optional<std::string> stable;
    std::string name;
    std::string expected;
  };
  // The stable text is trimmed, and if 32 hexadecimal digits remain without the dashes, wherever
  // those stand, it is rewritten in lower case as 8-4-4-4-12. Other text, such as the form in
  // braces, becomes the seed of an offline UUID. The trimmed name is the seed only when there is
  // no stable text at all.
  const Case cases[] = {
      {"0123456789ABCDEF0123456789ABCDEF", "Alex", "01234567-89ab-cdef-0123-456789abcdef"},
      {"0123-4567-89ab-cdef-0123456789abcdef", "Alex", "01234567-89ab-cdef-0123-456789abcdef"},
      {"  01234567-89ab-cdef-0123-456789abcdef\n", "Alex", "01234567-89ab-cdef-0123-456789abcdef"},
      {"\u00a00123456789abcdef0123456789abcdef\u3000", "Alex",
       "01234567-89ab-cdef-0123-456789abcdef"},  // Unicode spaces
      {"{01234567-89ab-cdef-0123-456789abcdef}", "Alex", offline_uuid("{01234567-89ab-cdef-0123-456789abcdef}")},
      // A text is the seed even when it is empty after trimming: the UUID of "OfflinePlayer:" alone
      // (SHA-1 56051943 e75d 1789 4618 f9391b3c7771...).
      {"", "Alex", offline_uuid("")},
      {" \t\u3000", "Alex", "56051943-e75d-4789-8618-f9391b3c7771"},
      {std::nullopt, "Player", offline_uuid("Player")},
      {std::nullopt, " Alex ", offline_uuid("Alex")},
  };
  for (const auto& c : cases) EXPECT_EQ(player_uuid(c.stable, c.name), c.expected) << c.stable.value_or("<none>");
  // Makes sure that the row with an empty stable text can't pass by falling back to a player name.
  EXPECT_NE(offline_uuid(""), offline_uuid("Player"));
}

TEST(LaunchIdentity, NameBasedUuidHasVersionFourAndVariantBits) {
  // SHA-1("OfflinePlayer:Notch") = 331eaa63 f8a4 a1a0 fee0 1aacd6f24434...: byte 6 0xa1 -> 0x41, byte 8 0xfe -> 0xbe.
  EXPECT_EQ(offline_uuid("Notch"), "331eaa63-f8a4-41a0-bee0-1aacd6f24434");
  for (const std::string seed : {"", "Player", "Олена", "x y z"}) {
    const std::string uuid = offline_uuid(seed);
    // The length is asserted first because fixed positions are read next. With groups of 8, 4 and
    // 4 and their dashes, index 14 is the first digit of the third group (the version) and index
    // 19 the first of the fourth. The variant fixes the top two bits there to 10, which leaves 8,
    // 9, a or b.
    ASSERT_EQ(uuid.size(), 36u);
    EXPECT_EQ(uuid[14], '4') << seed;
    EXPECT_NE(std::string("89ab").find(uuid[19]), std::string::npos) << seed;
  }
}

TEST(LaunchIdentity, TicketAndMemoryReaders) {
  // Values of the wrong type are not an error: a number as ticket reads as an empty string, and a
  // null UUID as none.
  const auto ticket = read_game_ticket(json::parse(R"({"ticket":5,"stableUuid":null})"));
  EXPECT_EQ(ticket.ticket, "");
  EXPECT_FALSE(ticket.stable_uuid.has_value());
  // An empty UUID text is kept apart from a missing one, because player_uuid uses the first as a
  // seed and falls back to the name for the second.
  EXPECT_EQ(read_game_ticket(json::parse(R"({"ticket":"t","stableUuid":""})")).stable_uuid,
            std::optional<std::string>(""));
  // Memory is held between 2048 and 65536 MB: 1024 is raised, 6144 passes unchanged and 100000 is
  // lowered.
  EXPECT_EQ(clamp_ram_mb(1024), 2048u);
  EXPECT_EQ(clamp_ram_mb(6144), 6144u);
  EXPECT_EQ(clamp_ram_mb(100000), 65536u);
}

}  // namespace
}  // namespace quorvane
