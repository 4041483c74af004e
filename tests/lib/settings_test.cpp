// The settings file: defaults, migration, keys never taken in, the exact bytes written, the
// partial merge, the API address switch and failed writes.
#include "lib/settings.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include "support/temp_dir.hpp"
#include "util/build_info.hpp"
#include "util/json.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::read_file;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;

// Exercises reading, writing and saving of settings.json in a real temporary directory. The
// fixture points QUORVANE_HOME there, so tests share no file with each other or with an installed
// launcher. kDefaultsFile serves twice: as the exact text a default write must give and, once
// parsed, as the base on which expected answers are built. The save tests add an ApiClient to see
// how a stored address affects the API base and the session, and the last tests force writes to
// fail and check that the old state survives.
const char* const kDefaultsFile =
    "{\n"
    "  \"api_url\": \"\",\n"
    "  \"close_on_launch\": false,\n"
    "  \"java_path\": \"\",\n"
    "  \"last_server\": \"\",\n"
    "  \"optional_mods\": {},\n"
    "  \"ram_mb\": 6144\n"
    "}";

json defaults() { return json::parse(kDefaultsFile); }

class SettingsTest : public ::testing::Test {
 protected:
  // Must stay above home, whose initialiser reads dir.path(): members are built in order of
  // declaration and destroyed in reverse.
  TempDir dir;
  ScopedEnv home{"QUORVANE_HOME", dir.path().string()};
  // An override inherited from the caller's shell would otherwise replace the built-in address
  // that several tests expect.
  ScopedEnv api{"QUORVANE_API", std::nullopt};
  fs::path file() const { return dir / "settings.json"; }
  // Counts direct entries only, which is enough to reveal a temporary file left beside
  // settings.json.
  std::size_t files_in_data_dir() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()));
  }
};

TEST_F(SettingsTest, MissingOrUnusableFileGivesDefaultsAndIsLeftAlone) {
  EXPECT_EQ(read_settings(), defaults());
  EXPECT_FALSE(fs::exists(file()));

  // Well-formed JSON that is unusable only for its depth of 100,000 arrays; a parser that recursed
  // once per level could exhaust the stack.
  const std::string nested = "{\"x\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  using namespace std::string_literals;
  for (const std::string& content :
       {"[1, 2]"s, "42"s, "\"text\""s, ""s, "{\"ram_mb\": "s, "{\"a\": \"\xff\"}"s, nested}) {
    SCOPED_TRACE(content.substr(0, 20));
    write_file(file(), content);
    EXPECT_EQ(read_settings(), defaults());
    EXPECT_EQ(read_file(file()), content);
  }
}

TEST_F(SettingsTest, OldKeysAreMigratedInTheAnswerOnly) {
  struct Case {
    const char* file;
    json expected_changes;  // members that differ from the defaults in the answer
  };
  // A non-negative whole ram_gb becomes megabytes and wins over a stored ram_mb: 8 gives 8 * 1024
  // = 8192 even beside 4096. A fraction, a negative number or a string stays under its old key,
  // next to the stored or default ram_mb. The overflow row is 2^54 + 1, which times 1024 passes
  // 2^64. Only the exact text "default" turns into an empty java_path, so that row changes nothing
  // against the defaults.
  const Case cases[] = {
      {R"({"ram_gb": 8})", {{"ram_mb", 8192}}},
      {R"({"ram_gb": 8, "ram_mb": 4096})", {{"ram_mb", 8192}}},
      {R"({"ram_gb": 0})", {{"ram_mb", 0}}},
      {R"({"ram_gb": 7.5})", {{"ram_gb", 7.5}}},
      {R"({"ram_gb": 7.5, "ram_mb": 3072})", {{"ram_gb", 7.5}, {"ram_mb", 3072}}},
      {R"({"ram_gb": -2})", {{"ram_gb", -2}}},
      {R"({"ram_gb": "8"})", {{"ram_gb", "8"}}},
      // n * 1024 would overflow: the key is left as it is.
      {R"({"ram_gb": 18014398509481985})", {{"ram_gb", 18014398509481985ULL}}},
      {R"({"java_path": "default"})", json::object()},
      {R"({"java_path": "Default"})", {{"java_path", "Default"}}},
      {R"({"ram_mb": "lots", "close_on_launch": "yes", "": 1, "theme": {"dark": true}})",
       {{"ram_mb", "lots"}, {"close_on_launch", "yes"}, {"", 1}, {"theme", {{"dark", true}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    write_file(file(), c.file);
    json expected = defaults();
    // update replaces whole top-level members, so the defaults a row does not list must still
    // appear in the answer.
    expected.update(c.expected_changes);
    EXPECT_EQ(read_settings(), expected);
    EXPECT_EQ(read_file(file()), c.file) << "migrations alone do not rewrite the file";
  }
}

TEST_F(SettingsTest, OldSecretKeysMakeTheReaderRewriteTheCleanedFile) {
  write_file(file(), R"({"_token": "t", "_user": {"id": 1}, "_other": 1, "password": "p", "ram_gb": 4})");
  json expected = defaults();
  expected["ram_mb"] = 4096;
  EXPECT_EQ(read_settings(), expected);
  // The rewrite stores the complete answer, so the converted ram_mb and the filled-in defaults
  // reach the disk too, unlike after a migration alone.
  EXPECT_EQ(read_file(file()), json_text(expected, 2));
  EXPECT_EQ(read_file(file()).find("_token"), std::string::npos);

  // Without "_token" or "_user" the other hidden keys are dropped from the answer only.
  const std::string other = R"({"_other": 1, "password": "p", "Password": "kept"})";
  write_file(file(), other);
  expected = defaults();
  // Key names are matched by case: "password" is dropped while "Password" passes through as an
  // unknown key.
  expected["Password"] = "kept";
  EXPECT_EQ(read_settings(), expected);
  EXPECT_EQ(read_file(file()), other);
}

TEST_F(SettingsTest, WrittenFileHasSortedKeysTwoSpaceIndentAndNoFinalNewline) {
  ASSERT_TRUE(write_settings(defaults()));
  EXPECT_EQ(read_file(file()), kDefaultsFile);

  // Keys are out of order on both levels, so the text below can only come from sorting; it also
  // shows that an empty array stays on one line.
  json nested = {{"optional_mods", {{"srv", {"a", "b"}}, {"empty", json::array()}}}, {"b", 1}};
  ASSERT_TRUE(write_settings(nested));
  EXPECT_EQ(read_file(file()),
            "{\n"
            "  \"b\": 1,\n"
            "  \"optional_mods\": {\n"
            "    \"empty\": [],\n"
            "    \"srv\": [\n"
            "      \"a\",\n"
            "      \"b\"\n"
            "    ]\n"
            "  }\n"
            "}");
  EXPECT_EQ(files_in_data_dir(), 1u) << "no temporary file is left beside settings.json";
}

TEST_F(SettingsTest, RewriteKeepsThePermissionsOfTheOldFile) {
  ASSERT_TRUE(write_settings(defaults()));
  EXPECT_EQ(fs::status(file()).permissions(), static_cast<fs::perms>(0644));
  // A replacement file created with the usual 0644 would widen access to settings the user had
  // restricted, so the next write has to carry 0600 over.
  fs::permissions(file(), static_cast<fs::perms>(0600));
  ASSERT_TRUE(write_settings(json{{"a", 1}}));
  EXPECT_EQ(fs::status(file()).permissions(), static_cast<fs::perms>(0600));
}

TEST_F(SettingsTest, WriteCreatesTheMissingDataDirectory) {
  // Neither "a" nor "b" exists yet, so more than one directory level has to be created.
  ScopedEnv deeper("QUORVANE_HOME", (dir / "a" / "b").string());
  ASSERT_TRUE(write_settings(defaults()));
  EXPECT_EQ(read_file(dir / "a" / "b" / "settings.json"), kDefaultsFile);
}

TEST_F(SettingsTest, SaveMergesThePagesPartialObjectIntoTheStoredOne) {
  write_file(file(), R"({"theme": "dark", "ram_mb": 4096, "java_path": "default"})");
  ApiClient api(builtin_api_base());
  auto saved = save_settings(api, json{{"ram_mb", 8192}, {"_secret", 1}, {"password", "p"}, {"list", {1, 2}}});
  ASSERT_TRUE(saved) << saved.error();

  json expected = defaults();
  // java_path needs no entry because the stored "default" migrates to the empty default. _secret
  // and password are missing because hidden keys sent by the page are not stored either.
  expected.update({{"theme", "dark"}, {"ram_mb", 8192}, {"list", {1, 2}}});
  EXPECT_EQ(*saved, expected);
  EXPECT_EQ(read_file(file()), json_text(expected, 2));
}

TEST_F(SettingsTest, SaveOfANonObjectWritesTheCurrentSettings) {
  for (const json& value : {json(5), json::array({1}), json(nullptr), json("x")}) {
    SCOPED_TRACE(value.dump());
    // With the file gone, the defaults found after the call must have been written by that call
    // and not left by the previous value.
    fs::remove(file());
    ApiClient api(builtin_api_base());
    auto saved = save_settings(api, value);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(*saved, defaults());
    EXPECT_EQ(read_file(file()), kDefaultsFile);
  }
}

TEST_F(SettingsTest, SaveSwitchesTheApiBaseAndDropsTheSessionOnlyWhenTheAddressChanges) {
  const std::string builtin = builtin_api_base();
  struct Case {
    json api_url;
    std::string base_before;
    std::string base_after;
  };
  const Case cases[] = {
      {"http://127.0.0.1:9000/api/", "http://127.0.0.1:9000", "http://127.0.0.1:9000"},
      {"https://api.example.org/api/ ", "http://127.0.0.1:9000", "https://api.example.org"},
      {" https://api.example.org", "http://127.0.0.1:9000", builtin},  // the prefix test is on the stored text
      {"", "http://127.0.0.1:9000", builtin},
      {nullptr, builtin, builtin},
      {5, "http://127.0.0.1:9000", builtin},
      {"HTTPS://api.example.org", "http://127.0.0.1:9000", builtin},
      {"ftp://api.example.org", builtin, builtin},
      {"http:/", "http://x", builtin},
  };
  write_file(dir / "session.bin", "sealed");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.api_url.dump());
    ApiClient api(c.base_before);
    // Without a session in place beforehand, the check below could not tell a dropped session from
    // one that never existed.
    ASSERT_TRUE(api.keep_session(c.base_before, Session{"access", "refresh", json::object()}));
    ASSERT_TRUE(save_settings(api, json{{"api_url", c.api_url}}));
    EXPECT_EQ(api.current_api_base(), c.base_after);
    EXPECT_EQ(api.read([](const std::string&, const std::optional<Session>& s) { return s.has_value(); }),
              c.base_before == c.base_after);
  }
  // Switching the address clears only the session held by the client; the file on disk keeps its
  // bytes even after the cases that dropped it.
  EXPECT_EQ(read_file(dir / "session.bin"), "sealed");
}

TEST_F(SettingsTest, ApiUrlFallsBackToTheEnvironmentOverride) {
  // The override may begin with a space, unlike a stored api_url. It applies when api_url is empty
  // or absent, and a usable stored address takes precedence.
  ScopedEnv env_api("QUORVANE_API", " http://127.0.0.1:7000/api ");
  EXPECT_EQ(effective_api_base(json{{"api_url", ""}}), "http://127.0.0.1:7000");
  EXPECT_EQ(effective_api_base(json{{"api_url", "https://a.example/api"}}), "https://a.example");
  EXPECT_EQ(effective_api_base(json::object()), "http://127.0.0.1:7000");
}

TEST_F(SettingsTest, SaveIntoAPathThroughARegularFileFailsAndChangesNothing) {
  write_file(dir / "blocker", "keep");
  ScopedEnv blocked("QUORVANE_HOME", (dir / "blocker" / "data").string());
  ApiClient api("http://127.0.0.1:9000");
  ASSERT_TRUE(api.keep_session("http://127.0.0.1:9000", Session{"access", "refresh", json::object()}));

  // An empty api_url would move the client from port 9000 to the built-in base and drop its
  // session. Both must stay, so the client may be changed only after the write has succeeded.
  auto saved = save_settings(api, json{{"api_url", ""}});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Not a directory (os error 20)");
  EXPECT_EQ(read_file(dir / "blocker"), "keep");
  EXPECT_EQ(api.current_api_base(), "http://127.0.0.1:9000");
  EXPECT_TRUE(api.read([](const std::string&, const std::optional<Session>& s) { return s.has_value(); }));
}

TEST_F(SettingsTest, WriteThatCannotReplaceTheFileLeavesNoTemporaryFile) {
  // A directory in the file's place cannot be replaced by a regular file. It is also the single
  // entry counted at the end.
  fs::create_directory(file());
  auto written = write_settings(defaults());
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "Is a directory (os error 21)");
  EXPECT_EQ(files_in_data_dir(), 1u);
}

// A write cut short (here by a file size limit) must leave the old settings whole.
TEST_F(SettingsTest, WriteCutShortLeavesTheOldFileWhole) {
  // Written before the limit is set, since this text is itself longer than 64 bytes.
  write_file(file(), kDefaultsFile);
  rlimit old_limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // By default SIGXFSZ ends the process; when it is ignored, the oversized write returns an error
  // that write_settings can report.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old_limit;
  // Only the soft limit is lowered, because an unprivileged process could not raise a lowered hard
  // limit again.
  small.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);

  json big = defaults();
  big["note"] = std::string(1000, 'x');
  auto written = write_settings(big);

  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  // Limit and handler are restored before the result is asserted: a failing ASSERT returns at once
  // and would leave both in force for later tests in this process.
  std::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "File too large (os error 27)");
  EXPECT_EQ(read_file(file()), kDefaultsFile);
  EXPECT_EQ(files_in_data_dir(), 1u);
}

}  // namespace
}  // namespace quorvane
