/*
 * Runs sync_pack_files against a temporary instance directory and a fake API, then checks the
 * returned summary, the files on disk and the requests made. Tests describe a build as a JSON
 * manifest; served() registers the bytes and returns the entry with their digest, while
 * hand-written entries set up address, hash or path cases. One sync affects the next through the
 * instance directory, above all through .quorvane-configs.json, so the order of syncs and edits
 * inside a test matters. The PackSyncSteps tests call the string and hash helpers directly.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "install/loader_fixtures.hpp"
#include "install/pack_sync.hpp"
#include "platform/os.hpp"
#include "support/fake_api.hpp"
#include "support/temp_dir.hpp"
#include "util/digest.hpp"
#include "util/http.hpp"
#include "util/source_policy.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

std::string sha256(std::string_view text) { return hash_bytes(text, HashKind::Sha256); }
std::string sha1(std::string_view text) { return hash_bytes(text, HashKind::Sha1); }

constexpr const char* kSeedOnly =
    "version:3955\nlang:uk_ua\nonboardAccessibility:false\nskipMultiplayerWarning:true\njoinedFirstServer:true\n"
    "tutorialStep:none\n";

// An instance directory under a temporary data directory, synced against the fake API, which
// also serves the content host ("/cdn") and the files by id.
class PackSyncTest : public ::testing::Test, protected test::FakeApiInstall {
 protected:
  fs::path instance = home / "instances/srv";

  void SetUp() override { fs::create_directories(instance); }

  // Serves bytes at a path (with its query) and answers the manifest entry for it.
  Json served(const std::string& path, const std::string& target, const std::string& bytes) {
    // The digest is taken from the very bytes served, so a download of this entry verifies.
    // Registering a reply makes no request, so request_count() stays at zero until a sync fetches
    // something.
    api.reply("GET", target, test::FakeReply::text(200, bytes, "application/octet-stream"));
    return {{"path", path}, {"sha256", sha256(bytes)}, {"downloadUrl", api.base_url() + target}};
  }

  Result<PackSyncSummary> sync(const Json& manifest, std::vector<std::string> selection = {}) {
    return sync_pack_files(ctx, manifest, instance, selection);
  }

  std::string file(const std::string& relative) { return read_file(instance / relative); }
};

TEST_F(PackSyncTest, FetchesFromEveryKindOfAddressThenOnlyVerifies) {
  // Built from the manifest: the slug "srv 1" becomes srv_1, the buildId follows, and the path is
  // encoded segment by segment, so its slashes stay while the space becomes %20 and Ш becomes
  // %D0%A8.
  const std::string cdn_target =
      "/cdn/packs/srv_1/b-7/client/shaderpacks/my%20pack/%D0%A8%D0%B5%D0%B9%D0%B4%D0%B5%D1%80.zip";
  api.reply("GET", "/dl/a.jar", test::FakeReply::text(200, "mod a"));
  api.reply("GET", "/api/custom/b.jar", test::FakeReply::text(200, "mod b"));
  api.reply("GET", "/api/launcher/files/c-id/download", test::FakeReply::text(200, "pack c"));
  api.reply("GET", cdn_target, test::FakeReply::text(200, "shader"));
  // a.jar also carries a foreign url, so its success shows that downloadUrl comes first. A
  // relative url goes under /api/, an id becomes a launcher download route, and an entry with just
  // a hash is looked up on the content host. Entries under libraries/ and those with an empty or
  // absent path are dropped, leaving four of eight.
  const Json manifest = {
      {"slug", "srv 1"},
      {"buildId", "b-7"},
      {"files",
       {{{"path", "mods/a.jar"},
         {"downloadUrl", api.base_url() + "/dl/a.jar"},
         {"sha256", sha256("mod a")},
         {"url", "https://cdn.modrinth.com/never"}},
        {{"path", "mods/b.jar"}, {"url", "custom/b.jar"}, {"sha1", sha1("mod b")}, {"fileSize", 5}},
        {{"path", "resourcepacks/c.zip"}, {"id", "c-id"}, {"sha256", sha256("pack c")}},
        {{"path", "shaderpacks/my pack/Шейдер.zip"}, {"sha256", sha256("shader")}},
        {{"path", "libraries/com/example/x.jar"}, {"sha256", sha256("lib")}},
        {{"path", "libraries/com/example/y.jar"},
         {"url", "https://cdn.modrinth.com/y.jar"}},  // a pin, never a rejection
        {{"path", ""}, {"sha256", sha256("none")}},
        {{"sha256", sha256("none")}}}},
  };
  auto first = sync(manifest);
  ASSERT_TRUE(first) << first.error();
  // The numbers are files planned, fetched, already correct on disk, and edited files kept. The
  // second sync turns 4, 4, 0, 0 into 4, 0, 4, 0.
  EXPECT_EQ(*first, (PackSyncSummary{{}, {}, 4, 4, 0, 0}));
  EXPECT_EQ(file("mods/a.jar"), "mod a");
  EXPECT_EQ(file("mods/b.jar"), "mod b");
  EXPECT_EQ(file("resourcepacks/c.zip"), "pack c");
  EXPECT_EQ(file("shaderpacks/my pack/Шейдер.zip"), "shader");
  EXPECT_FALSE(fs::exists(instance / "libraries"));
  EXPECT_EQ(api.count("GET", cdn_target), 1u);
  EXPECT_EQ(file("options.txt"), kSeedOnly);
  EXPECT_EQ(file(".quorvane-configs.json"), "{}");
  EXPECT_EQ(progress_log.messages().front(), "files|Перевірка файлів збірки");
  EXPECT_THAT(progress_log.messages().back(), HasSubstr("files|Файли збірки"));

  api.clear_log();
  // The build lists no options.txt, so a second sync that seeded again would put lang:uk_ua back
  // over this edit.
  write_file(instance / "options.txt", "lang:en_us\n");
  auto second = sync(manifest);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*second, (PackSyncSummary{{}, {}, 4, 0, 4, 0}));
  EXPECT_EQ(api.request_count(), 0u);
  EXPECT_EQ(file("options.txt"), "lang:en_us\n");
}

// The outcome depends on three digests: the build's, the one recorded by the sync before, and that
// of the file on disk. While the build's equals the recorded one, an edited config stays; once the
// build moves on, the edited config is backed up and then replaced.
TEST_F(PackSyncTest, EditedConfigIsKeptUntilTheBuildChangesItThenBackedUpAndReplaced) {
  auto manifest_with = [&](const std::string& config) {
    return Json{{"files",
                 {served("config/x.toml", "/cfg/" + sha1(config), config),
                  served("options.txt", "/opt/options.txt", "version:1\nlang:en_us\nfov:90\n")}}};
  };
  ASSERT_TRUE(sync(manifest_with("v = 1\n")));
  EXPECT_EQ(file("config/x.toml"), "v = 1\n");
  EXPECT_EQ(file("options.txt"),
            "version:1\nfov:90\nlang:uk_ua\nonboardAccessibility:false\n"
            "skipMultiplayerWarning:true\njoinedFirstServer:true\ntutorialStep:none\n");
  // For options.txt the record holds the digest of the file as served, not of the seeded text on
  // disk. It tells which build was applied.
  EXPECT_EQ(file(".quorvane-configs.json"), "{\"config/x.toml\":\"" + sha256("v = 1\n") + "\",\"options.txt\":\"" +
                                                sha256("version:1\nlang:en_us\nfov:90\n") + "\"}");

  // The player edits both; the build is unchanged: both stay and count as kept.
  write_file(instance / "config/x.toml", "v = 42\n");
  api.clear_log();
  auto kept = sync(manifest_with("v = 1\n"));
  ASSERT_TRUE(kept) << kept.error();
  // options.txt counts as kept because seeding already made it differ from the build's file. With
  // the edited config that gives 2 kept, 0 fetched and 0 verified.
  EXPECT_EQ(*kept, (PackSyncSummary{{}, {}, 2, 0, 0, 2}));
  EXPECT_EQ(api.request_count(), 0u);
  EXPECT_EQ(file("config/x.toml"), "v = 42\n");

  // The build changes the config: the edited copy goes to config-backup, the new one replaces
  // it. The options file edited by the player is never replaced.
  auto changed = sync(manifest_with("v = 2\n"));
  ASSERT_TRUE(changed) << changed.error();
  EXPECT_EQ(*changed, (PackSyncSummary{{}, {}, 2, 1, 0, 1}));
  EXPECT_EQ(file("config-backup/config/x.toml"), "v = 42\n");
  EXPECT_EQ(file("config/x.toml"), "v = 2\n");
  EXPECT_THAT(file(".quorvane-configs.json"), HasSubstr(sha256("v = 2\n")));

  // Changed again with no edit in between: replaced without a new backup.
  ASSERT_TRUE(sync(manifest_with("v = 3\n")));
  // The disk held "v = 2", which matches the record, so the file counted as unedited. The backup
  // still holding "v = 42" shows that the player's version was not overwritten by it.
  EXPECT_EQ(file("config/x.toml"), "v = 3\n");
  EXPECT_EQ(file("config-backup/config/x.toml"), "v = 42\n");
}

// A first sync that stops once the build's options file has arrived (cancelled here, the
// launcher's end as well) has not seeded it yet. The next sync is still the first run and seeds
// it, without fetching it again.
TEST_F(PackSyncTest, FirstRunSeedingSurvivesASyncCutShortAfterTheOptionsFileArrived) {
  const Json options = served("options.txt", "/opt/options.txt", "version:1\nlang:en_us\nfov:90\n");
  // This reply holds the sync open. After the wait it raises the cancel flag and answers 404, so
  // the sync ends with one file in place and one missing.
  api.handle("GET", "/mods/late.jar", [this](const test::FakeRequest&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the options file is in by then
    cancel = true;
    return test::FakeReply::text(404, "not yet");
  });
  const Json late = {
      {"path", "mods/late.jar"}, {"sha256", sha256("late")}, {"downloadUrl", api.base_url() + "/mods/late.jar"}};
  const Json manifest = {{"files", {options, late}}};
  ASSERT_FALSE(sync(manifest));
  ASSERT_EQ(api.count("GET", "/opt/options.txt"), 1u);

  cancel = false;
  api.reply("GET", "/mods/late.jar", test::FakeReply::text(200, "late"));
  auto second = sync(manifest);
  ASSERT_TRUE(second) << second.error();
  // The file was on disk before this sync began, yet it is seeded: its presence alone must not end
  // the first run.
  EXPECT_EQ(file("options.txt"),
            "version:1\nfov:90\nlang:uk_ua\nonboardAccessibility:false\n"
            "skipMultiplayerWarning:true\njoinedFirstServer:true\ntutorialStep:none\n");
  EXPECT_EQ(api.count("GET", "/opt/options.txt"), 1u);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(instance)) names.push_back(entry.path().filename().string());
  // An exact match, so neither a marker of pending seeding nor a partial download may remain at
  // the top of the instance.
  EXPECT_THAT(names, UnorderedElementsAre(".quorvane-configs.json", "mods", "options.txt"));
}

// With no record yet, a config that differs from the build's is taken for the player's and kept
// without a fetch. An options.txt already there is likewise not seeded.
TEST_F(PackSyncTest, ConfigPresentBeforeTheFirstSyncIsKept) {
  write_file(instance / "config/x.toml", "mine\n");
  write_file(instance / "options.txt", "lang:de_de\n");
  const Json manifest = {{"files", {served("config/x.toml", "/cfg/x", "theirs\n")}}};
  auto summary = sync(manifest);
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(summary->kept, 1u);
  EXPECT_EQ(file("config/x.toml"), "mine\n");
  EXPECT_EQ(file("options.txt"), "lang:de_de\n");
  EXPECT_EQ(api.request_count(), 0u);
}

// A record that cannot be used as a whole counts as none: the player's edited file is treated
// as on a first sync and kept, even though the build has changed.
TEST_F(PackSyncTest, UnusableConfigRecordCountsAsEmpty) {
  auto manifest_with = [&](const std::string& config) {
    return Json{{"files", {served("config/x.toml", "/cfg/" + sha1(config), config)}}};
  };
  // Names "v = 1" as the build last applied. If the record were believed, the build at "v = 2"
  // would look changed and the edited "v = 42" would be backed up and replaced.
  const std::string old_digest = sha256("v = 1\n");
  // In order: a value that is not a string, an array in place of an object, a missing closing
  // brace, and a key that is not valid UTF-8. Three of them still hold the right pair for x.toml,
  // which must not be salvaged.
  const std::string broken[] = {
      "{\"config/x.toml\":\"" + old_digest + "\",\"other\":1}",
      "[\"" + old_digest + "\"]",
      "{\"config/x.toml\":\"" + old_digest + "\"",
      "{\"config/x.toml\":\"" + old_digest + "\",\"\xff\":\"a\"}",
  };
  for (const auto& record : broken) {
    write_file(instance / "config/x.toml", "v = 42\n");
    write_file(instance / ".quorvane-configs.json", record);
    auto summary = sync(manifest_with("v = 2\n"));
    ASSERT_TRUE(summary) << summary.error();
    EXPECT_EQ(summary->kept, 1u) << record;
    EXPECT_EQ(file("config/x.toml"), "v = 42\n") << record;
    // The new record names the build's digest although the disk holds "v = 42", so the edit stays
    // until the build changes again.
    EXPECT_EQ(file(".quorvane-configs.json"), "{\"config/x.toml\":\"" + sha256("v = 2\n") + "\"}");
  }
  EXPECT_FALSE(fs::exists(instance / "config-backup"));
}

// Backups come before downloads: when one fails, the sync ends with the edited config in place and
// no request made. The other order could overwrite the player's text with no copy left.
TEST_F(PackSyncTest, FailedBackupStopsBeforeAnythingIsReplaced) {
  auto manifest_with = [&](const std::string& config) {
    return Json{{"files", {served("config/x.toml", "/cfg/" + sha1(config), config)}}};
  };
  ASSERT_TRUE(sync(manifest_with("v = 1\n")));
  write_file(instance / "config/x.toml", "v = 42\n");
  write_file(instance / "config-backup", "a file where the folder should be");
  api.clear_log();
  auto stopped = sync(manifest_with("v = 2\n"));
  ASSERT_FALSE(stopped);
  EXPECT_THAT(stopped.error(), HasSubstr("(os error "));
  EXPECT_EQ(file("config/x.toml"), "v = 42\n");
  EXPECT_EQ(api.request_count(), 0u);
}

// The sweep covers jars directly in mods. One that the manifest and the current selection do not
// ask for is moved, not deleted, and its name is reported.
TEST_F(PackSyncTest, UnlistedAndDeselectedJarsGoToQuarantine) {
  // Each file holds its own relative path as text, so later reads tell an original or moved file
  // from a download.
  for (const char* name : {"mods/dropped.jar", "mods/MODS-A.JAR", "mods/ЯДРО.jar", "mods/notes.txt", "mods/sub/x.jar",
                           "mods/opt.jar", "mods/om.jar", "resourcepacks/rp.zip"})
    write_file(instance / name, name);
  // The first entry serves exactly the text of MODS-A.JAR, so that file already verifies where
  // case is ignored. rp.zip has no address, which does not matter while it is not selected.
  // optionalMods gives a fileName in place of a path, and the file lands in mods.
  const Json manifest = {
      {"files",
       {served("mods/mods-a.jar", "/m/a", "mods/MODS-A.JAR"),
        served("mods/ядро.jar", "/m/core", "core"),
        [&] {
          auto entry = served("mods/opt.jar", "/m/opt", "optional");
          entry["optional"] = true;
          return entry;
        }(),
        {{"path", "resourcepacks/rp.zip"}, {"optional", true}, {"sha256", sha256("rp")}}}},
      {"optionalMods",
       {{{"id", "om"},
         {"slug", "om-slug"},
         {"fileName", "om.jar"},
         {"sha256", sha256("om")},
         {"downloadUrl", api.base_url() + "/m/om"}}}},
  };
  api.reply("GET", "/m/om", test::FakeReply::text(200, "om"));

  auto none = sync(manifest);
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(none->files, 2u);
  if (platform::kFileNamesIgnoreCase) {
    EXPECT_THAT(none->quarantined, UnorderedElementsAre("dropped.jar", "opt.jar", "om.jar"));
    EXPECT_TRUE(fs::exists(instance / "mods/MODS-A.JAR"));
    EXPECT_TRUE(fs::exists(instance / "mods/ЯДРО.jar"));
  } else {
    // Where case counts, a listed "mods-a.jar" is another file than "MODS-A.JAR": keeping both
    // would load the mod twice.
    EXPECT_THAT(none->quarantined, UnorderedElementsAre("dropped.jar", "opt.jar", "om.jar", "MODS-A.JAR", "ЯДРО.jar"));
    EXPECT_EQ(file("mods/mods-a.jar"), "mods/MODS-A.JAR");
    EXPECT_EQ(file("mods/ядро.jar"), "core");
  }
  EXPECT_TRUE(fs::exists(instance / "mods/notes.txt"));
  EXPECT_TRUE(fs::exists(instance / "mods/sub/x.jar"));
  EXPECT_EQ(file("resourcepacks/rp.zip"), "resourcepacks/rp.zip");
  EXPECT_EQ(file("quarantine/dropped.jar"), "mods/dropped.jar");

  // Choosing them brings them back from the server; a new hand-dropped jar of the same name
  // replaces the quarantined one.
  write_file(instance / "mods/dropped.jar", "second drop");
  auto chosen = sync(manifest, {"om-slug", "opt"});
  ASSERT_TRUE(chosen) << chosen.error();
  EXPECT_THAT(chosen->quarantined, ElementsAre("dropped.jar"));
  EXPECT_EQ(file("quarantine/dropped.jar"), "second drop");
  // The quarantined copy holds "mods/opt.jar", so the text "optional" shows a fresh download and
  // not a restored file.
  EXPECT_EQ(file("mods/opt.jar"), "optional");
  EXPECT_EQ(file("mods/om.jar"), "om");
}

// A selection is compared whole and with case against the path, the file name, the stem and the
// id. The stem loses both .jar endings here: sodium.jar.jar gives sodium, so sodium.jar matches
// nothing.
TEST_F(PackSyncTest, OptionalFileIsSelectedByPathNameStemOrIdExactly) {
  api.reply("GET", "/m/sodium", test::FakeReply::text(200, "sodium"));
  Json entry = {{"path", "mods/sodium.jar.jar"},
                {"optional", true},
                {"id", "sod-id"},
                {"sha256", sha256("sodium")},
                {"downloadUrl", api.base_url() + "/m/sodium"}};
  const std::pair<const char*, bool> cases[] = {
      {"sodium.jar.jar", true}, {"sodium", true},  {"mods/sodium.jar.jar", true}, {"sod-id", true},
      {"Sodium", false},        {"SOD-ID", false}, {"sodium.jar", false},         {"mods", false},
  };
  for (const auto& [selection, selected] : cases) {
    auto summary = sync({{"files", {entry}}}, {selection});
    ASSERT_TRUE(summary) << summary.error();
    // The passes share one instance, so the number fetched depends on earlier passes. The number
    // planned does not, which is why it is compared.
    EXPECT_EQ(summary->files, selected ? 1u : 0u) << selection;
  }
}

TEST_F(PackSyncTest, RejectedEntriesStopTheSyncBeforeAnyRequest) {
  write_file(instance / "mods/dropped.jar", "x");
  const std::string modsite = "https://cdn.modrinth.com/data/c.jar";
  // a.jar has no hash, and the trailing space in that of b.jar makes it count as none. c.jar and
  // d.jar point to foreign hosts, and the selected optional mod is the fifth.
  const Json manifest = {
      {"files",
       {served("mods/ok.jar", "/m/ok", "ok"),
        {{"path", "mods/a.jar"}, {"downloadUrl", api.base_url() + "/m/a"}},
        {{"path", "mods/b.jar"}, {"sha256", sha256("b") + " "}, {"downloadUrl", api.base_url() + "/m/b"}},
        {{"path", "mods/c.jar"}, {"sha256", sha256("c")}, {"downloadUrl", modsite}},
        {{"path", "mods/d.jar"}, {"sha1", sha1("d")}, {"url", "https://piston-data.mojang.com/d.jar"}}}},
      {"optionalMods", {{{"id", "e"}, {"fileName", "e.jar"}, {"sha256", sha256("e")}, {"url", api.base_url()}}}},
  };
  // The count covers all five, while just the first three are named, in manifest order.
  EXPECT_EQ(sync(manifest, {"e"}),
            fail("Маніфест містить 5 файл(и) зі стороннім джерелом або без хешу — запуск зупинено: "
                 "mods/a.jar (немає хешу); mods/b.jar (немає хешу); mods/c.jar: " +
                 resolve_download_url(modsite, api.base_url()).error()));
  EXPECT_EQ(api.request_count(), 0u);
  // Quarantine must wait for the check as well, so a refused sync leaves mods as it was.
  EXPECT_TRUE(fs::exists(instance / "mods/dropped.jar"));
  EXPECT_FALSE(fs::exists(instance / ".quorvane-configs.json"));

  // The two remaining causes, each alone.
  const std::pair<Json, std::string> single[] = {
      {manifest["files"][4], "mods/d.jar (файли збірки не беруться з Mojang)"},
      {{{"path", "mods/e.jar"}, {"sha256", sha256("e")}},
       "mods/e.jar: " + resolve_download_url("", api.base_url()).error()},
  };
  // d.jar is refused for its host although it has a hash. The bare e.jar comes in a manifest
  // without slug and buildId, so there is no content-host address to fall back on.
  for (const auto& [entry, text] : single)
    EXPECT_EQ(sync({{"files", {entry}}}),
              fail("Маніфест містить 1 файл(и) зі стороннім джерелом або без хешу — запуск зупинено: " + text));
}

// Climbing is caught in the middle of a path too: config/../../x.toml steps into config, back to
// the instance and then out to its parent.
TEST_F(PackSyncTest, PathsLeavingTheInstanceStopTheSync) {
  for (const char* path : {"../evil.jar", "config/../../x.toml", "/etc/passwd", "mods/../../../y.jar"}) {
    EXPECT_EQ(sync({{"files", {{{"path", path}, {"sha256", sha256("x")}, {"url", "/x"}}}}}),
              fail(std::string("Небезпечний шлях у маніфесті: ") + path));
  }
  // The system reads a path only up to a NUL byte, so this one would name the instance's parent.
  const Json cut = Json::parse(R"("..\u0000/evil.jar")");
  EXPECT_EQ(sync({{"files", {{{"path", cut}, {"sha256", sha256("x")}, {"url", "/x"}}}}}),
            fail("Небезпечний шлях у маніфесті: ..\\u0000/evil.jar"));
  EXPECT_EQ(sync({{"optionalMods",
                   {{{"id", "m"}, {"targetPath", "../m.jar"}, {"sha256", sha256("m")}, {"downloadUrl", "/m"}}}}},
                 {"m"}),
            fail("Небезпечний шлях у маніфесті: ../m.jar"));
  EXPECT_EQ(api.request_count(), 0u);
  EXPECT_FALSE(fs::exists(home / "instances/evil.jar"));
  EXPECT_FALSE(fs::exists(instance / ".quorvane-configs.json"));
}

TEST_F(PackSyncTest, CancelAfterPlanningStopsBeforeTheDownload) {
  cancel = true;
  EXPECT_EQ(sync({{"files", {served("mods/a.jar", "/m/a", "a")}}}), fail("Скасовано"));
  EXPECT_EQ(api.request_count(), 0u);
  EXPECT_FALSE(fs::exists(instance / "options.txt"));
}

// A slash is encoded as well, so a path has to be split first and encoded one segment at a time.
// Other text is encoded byte by byte: Ш is D0 A8 in UTF-8 and gives %D0%A8.
TEST(PackSyncSteps, PercentEncodeSegmentKeepsOnlyUnreservedBytes) {
  EXPECT_EQ(percent_encode_segment(""), "");
  EXPECT_EQ(percent_encode_segment("Az09-._~"), "Az09-._~");
  EXPECT_EQ(percent_encode_segment("my pack+/%"), "my%20pack%2B%2F%25");
  EXPECT_EQ(percent_encode_segment("Ш"), "%D0%A8");
}

TEST(PackSyncSteps, OptionsSeedKeepsThePlayersLinesAndForcesTheFiveDefaults) {
  // The second text has its own version, so 3955 is not added; its carriage return, blank lines
  // and both lang lines go. The third has none, so version:3955 is put in front, and its old
  // tutorialStep gives way to the default at the end.
  const std::pair<const char*, std::string> cases[] = {
      {"", kSeedOnly},
      {"version:3465\r\nlang:en_us\nfov:90\n \n\nlang\n",
       "version:3465\nfov:90\nlang:uk_ua\nonboardAccessibility:false\n"
       "skipMultiplayerWarning:true\njoinedFirstServer:true\ntutorialStep:none\n"},
      {"fov:90\nkey_jump:space\ntutorialStep:movement",
       "version:3955\nfov:90\nkey_jump:space\nlang:uk_ua\n"
       "onboardAccessibility:false\nskipMultiplayerWarning:true\n"
       "joinedFirstServer:true\ntutorialStep:none\n"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(seed_options_txt(text), expected) << text;

  // The key is the text before the colon, or the whole line if there is none, and is compared
  // exactly. Hence a bare "lang" is dropped, while " lang" and "Lang" are other keys and stay.
  EXPECT_FALSE(keep_options_line(""));
  EXPECT_FALSE(keep_options_line(" \t"));
  EXPECT_FALSE(keep_options_line("joinedFirstServer:false"));
  EXPECT_FALSE(keep_options_line("lang"));
  EXPECT_TRUE(keep_options_line(" lang:en_us"));
  EXPECT_TRUE(keep_options_line("Lang:en_us"));
  EXPECT_TRUE(keep_options_line("version:1"));
}

TEST(PackSyncSteps, ManagedConfigUnchangedComparesTheRecordedTextExactly) {
  test::TempDir dir;
  write_file(dir / "x.toml", "v");
  // This digest differs from that of the file on purpose: the true result below shows that the
  // file is compared with the recorded digest, not with the build's.
  const ExpectedHash expected{sha256("other"), HashKind::Sha256};
  const std::string actual = sha256("v");
  std::string upper = actual;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(managed_config_unchanged(expected, dir / "x.toml", actual));
  EXPECT_FALSE(managed_config_unchanged(expected, dir / "x.toml", upper));
  EXPECT_FALSE(managed_config_unchanged(expected, dir / "x.toml", actual.substr(1)));
  EXPECT_FALSE(managed_config_unchanged(expected, dir / "x.toml", sha1("v")));
  EXPECT_FALSE(managed_config_unchanged(expected, dir / "gone.toml", actual));
  // The recorded text is the file's true SHA-256, but the entry is of kind SHA-1, so the two do
  // not match.
  EXPECT_FALSE(managed_config_unchanged({sha1("v"), HashKind::Sha1}, dir / "x.toml", actual));
}

}  // namespace
}  // namespace quorvane
