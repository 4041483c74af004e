/*
 * Checks the steps of a NeoForge install: turning Maven coordinates into paths, reading entries
 * from the installer jar, and running the profile's processors as Java child processes. run()
 * hands a profile to run_neoforge_processors, which expands data values and arguments, starts the
 * client's processors in order and leaves the stamp file .installed once they have succeeded. Java
 * is really started, so a run is judged by the files the child wrote, the log and the progress
 * messages. Log and stamp outlive a run, so tests that run twice depend on the order.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "install/loader_fixtures.hpp"
#include "install/neoforge_processors.hpp"
#include "platform/os.hpp"
#include "support/temp_dir.hpp"
#include "util/http.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// The extension is split off at the first @, then the rest at colons: a.b:c:1.0:x@zip gives group
// a/b, name c, version 1.0, classifier x and extension zip. Parts after the classifier are
// ignored. a.b:c@zip:1.0 fails because a.b:c, left of the @, has no version.
TEST(MavenPath, CoordinatesBecomeMavenLayoutPaths) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"a.b:c:1.0", "a/b/c/1.0/c-1.0.jar"},
      {"a.b:c:1.0:x@zip", "a/b/c/1.0/c-1.0-x.zip"},
      {"a.b:c:1.0:x:y", "a/b/c/1.0/c-1.0-x.jar"},
      {"a.b:c:1.0@txt", "a/b/c/1.0/c-1.0.txt"},
      {"a:b:1@x@y", "a/b/1/b-1.x@y"},
      {"a.b:c", std::nullopt},
      {"", std::nullopt},
      {"a.b:c@zip:1.0", std::nullopt},
  };
  for (const auto& [coordinate, expected] : cases) EXPECT_EQ(maven_path(coordinate), expected) << coordinate;
}

class ZipEntryTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  fs::path archive = dir / "installer.jar";
  void SetUp() override { test::write_zip(archive, {{"version.json", "{\"id\":1}"}, {"data/a.bin", "\x01\x02"}}); }
};

TEST_F(ZipEntryTest, ReadsAnEntryByExactNameWithLeadingSlashesDropped) {
  EXPECT_EQ(read_zip_entry_text(archive, "version.json"), "{\"id\":1}");
  EXPECT_EQ(read_zip_entry_text(archive, "//data/a.bin"), "\x01\x02");
}

// Names match with case. The error repeats the name with its leading slash, although the lookup
// drops it.
TEST_F(ZipEntryTest, MissingEntryNamesTheArchiveAndTheNameAsGiven) {
  EXPECT_EQ(read_zip_entry_text(archive, "/Version.json"), fail("У " + archive.string() + " немає /Version.json"));
}

TEST_F(ZipEntryTest, UnreadableFileGivesTheOsTextAndANonZipTheReaderText) {
  EXPECT_EQ(read_zip_entry_text(dir / "absent.jar", "x"), fail("No such file or directory (os error 2)"));
  write_file(dir / "plain.jar", "not a zip at all");
  auto result = read_zip_entry_text(dir / "plain.jar", "x");
  ASSERT_FALSE(result);
  // The zip reader's own wording is left open; it just must not pass for the missing-entry text.
  EXPECT_THAT(result.error(), Not(HasSubstr("немає")));
}

// A data directory with the processor jar in its libraries, a vanilla client jar and an installer
// carrying one data file.
class ProcessorsTest : public ::testing::Test {
 protected:
  test::TempDir home;
  // Points the data directory at the temporary one. It has to follow home, since members are
  // initialised in declaration order; ctx comes after client, cancel and progress for the same
  // reason.
  test::ScopedEnv home_env{"QUORVANE_HOME", home.path().string()};
  std::atomic<bool> cancel{false};
  test::ProgressLog progress_log;
  StageProgress progress = progress_log.callback();
  HttpClientPtr client = *build_http_client("http://127.0.0.1:9", 900);
  InstallContext ctx{"http://127.0.0.1:9", *client, cancel, progress};
  fs::path libraries = home / "libraries";
  fs::path installer = home / "libraries/net/neoforged/neoforge/1/neoforge-1-installer.jar";
  fs::path version_dir = home / "versions/neoforge-1";
  fs::path log = home / "logs/neoforge-install.log";
  VanillaInstall vanilla;

  void SetUp() override {
    test::write_processor_jar(libraries / "com/example/proc/1.0/proc-1.0.jar");
    test::write_zip(installer, {{"data/client.txt", "data-from-installer"}});
    vanilla.version_id = "1.21.1";
    vanilla.client_jar = home / "versions/1.21.1/1.21.1.jar";
    write_file(vanilla.client_jar, "vanilla-client");
    fs::create_directories(version_dir);
  }

  // The digest is stored and compared as text, so the upper-case default and "abcdef" count as
  // different installers.
  Result<> run(const Json& profile, std::string_view digest = "ABCDEF", const fs::path& java = "/usr/bin/java") {
    return run_neoforge_processors(ctx, installer, digest, profile, vanilla, java, version_dir);
  }

  // Without sides a processor runs for the client. An array must name the client, so an empty one
  // excludes it, while a value that is not an array, like the plain "server" below, excludes
  // nothing.
  static Json processor(Json args, Json sides = nullptr) {
    Json p = {{"jar", "com.example:proc:1.0"}, {"args", std::move(args)}};
    if (!sides.is_null()) p["sides"] = std::move(sides);
    return p;
  }

  std::vector<std::string> dump_lines(const fs::path& path) {
    std::vector<std::string> lines;
    std::string text = read_file(path);
    for (std::size_t pos = 0; pos < text.size();) {
      const auto end = text.find('\n', pos);
      lines.push_back(text.substr(pos, end - pos));
      pos = end + 1;
    }
    return lines;
  }
};

TEST_F(ProcessorsTest, RunsClientProcessorsWithExpandedArgumentsOnceThenStamps) {
  // The client value of each data key is the one used. Brackets give a library path, single quotes
  // a literal, and a leading slash a file extracted from the installer. A lone quote has no
  // closing partner and stays as it is.
  const Json profile = {
      {"data",
       {{"PATCHED", {{"client", "[net.neoforged:client:1:patched]"}, {"server", "[x:y:z]"}}},
        {"MC_SRG", {{"client", "[net.neoforged:srg:1@txt]"}}},
        {"QUOTED", {{"client", "'a b'"}}},
        {"LONE", {{"client", "'"}}},
        {"BINPATCH", {{"client", "/data/client.txt"}}},
        {"DUMP", {{"client", "[com.example:dump:1@txt]"}}}}},
      {"processors",
       {[] {
          // Arguments that cannot be expanded, {NOPE}, [a.b] and {}, pass through unchanged, while
          // the number 7 is dropped. The classpath starts with the processor's jar; its repeat,
          // the second extra jar, the invalid a.b and the number 5 are left out, so two jars
          // remain.
          auto dump = processor({"--task", "dump", "--output", "{DUMP}", "{SIDE}", "{MINECRAFT_JAR}",
                                 "{MINECRAFT_VERSION}", "{ROOT}", "{INSTALLER}", "{LIBRARY_DIR}", "{QUOTED}", "{LONE}",
                                 "{BINPATCH}", "{NOPE}", "[a.b]", "[a.b:c:2]", "{}", 7});
          dump["classpath"] = {"com.example:proc:1.0", "a.b", "com.example:extra:1", 5, "com.example:extra:1"};
          return dump;
        }(),
        processor({"--task", "fail"}, {"server"}), processor({"--task", "fail"}, Json::array()),
        processor({"--task", "copy", "--input", "{MINECRAFT_JAR}", "--output", "{PATCHED}"}, {"server", "client"}),
        processor({"--task", "copy", "--input", "{BINPATCH}", "--output", "{MC_SRG}"}, "server")}},
  };
  ASSERT_EQ(run(profile), Result<>());

  const fs::path work = home / "cache/neoforge-install";
  EXPECT_EQ(dump_lines(libraries / "com/example/dump/1/dump-1.txt"),
            (std::vector<std::string>{
                "cwd=" + work.string(),
                "classpath=" + (libraries / "com/example/proc/1.0/proc-1.0.jar").string() +
                    platform::kClasspathSeparator + (libraries / "com/example/extra/1/extra-1.jar").string(),
                "--task", "dump", "--output", (libraries / "com/example/dump/1/dump-1.txt").string(), "client",
                vanilla.client_jar.string(), "1.21.1", home.path().string(), installer.string(), libraries.string(),
                "a b", "'", (work / "data/client.txt").string(), "{NOPE}", "[a.b]",
                (libraries / "a/b/c/2/c-2.jar").string(), "{}"}));
  const fs::path patched = libraries / "net/neoforged/client/1/client-1-patched.jar";
  EXPECT_EQ(read_file(patched), "vanilla-client");
  EXPECT_EQ(read_file(libraries / "net/neoforged/srg/1/srg-1.txt"), "data-from-installer");
  EXPECT_EQ(read_file(version_dir / ".installed"), "ABCDEF");
  EXPECT_FALSE(fs::exists(work));
  const std::string log_text = read_file(log);
  EXPECT_THAT(log_text, HasSubstr("processor out: dump"));
  EXPECT_THAT(log_text, HasSubstr("processor err: copy"));
  EXPECT_THAT(log_text, Not(HasSubstr("fail")));
  // One opening message and one for each processor that ran: 1 + 3 = 4. Each further full run adds
  // four, hence 8 and 12 below.
  EXPECT_EQ(progress_log.messages(),
            (std::vector<std::string>{"loader|Встановлення NeoForge (одноразово, 1–3 хв)", "loader|NeoForge: dump",
                                      "loader|NeoForge: copy", "loader|NeoForge: copy"}));

  // Installed: nothing runs, nothing is reported, the log stays as it is.
  ASSERT_EQ(run(profile), Result<>());
  EXPECT_EQ(progress_log.messages().size(), 4u);
  EXPECT_EQ(read_file(log), log_text);

  // A missing output, or another installer digest, runs every client processor again.
  fs::remove(patched);
  ASSERT_EQ(run(profile), Result<>());
  EXPECT_EQ(progress_log.messages().size(), 8u);
  EXPECT_TRUE(fs::is_regular_file(patched));
  ASSERT_EQ(run(profile, "abcdef"), Result<>());
  EXPECT_EQ(progress_log.messages().size(), 12u);
  EXPECT_EQ(read_file(version_dir / ".installed"), "abcdef");
  // Runs append to the log, so after three full runs it is more than twice as long as after the
  // first.
  EXPECT_GT(read_file(log).size(), log_text.size() * 2);
}

// A run that stops once the outputs are written but before its last step (a failing step here,
// the launcher's end as well) leaves an unfinished install. The stamp of an earlier install of
// the same installer must not pass it for a finished one.
TEST_F(ProcessorsTest, UnfinishedRunUnderAnEarlierStampRunsAgain) {
  const Json data = {{"PATCHED", {{"client", "[net.neoforged:client:1:patched]"}}}};
  const Json copy = processor({"--task", "copy", "--input", "{MINECRAFT_JAR}", "--output", "{PATCHED}"});
  ASSERT_EQ(run({{"data", data}, {"processors", {copy}}}), Result<>());
  const fs::path patched = libraries / "net/neoforged/client/1/client-1-patched.jar";
  fs::remove(patched);

  // The copy step writes the output again before the fail step ends the run. With the output back,
  // a surviving stamp would make the second call report a finished install; it has to run and fail
  // again instead.
  const Json cut_short = {{"data", data}, {"processors", {copy, processor({"--task", "fail"})}}};
  const auto stopped = fail("Встановлення NeoForge зупинилось на кроці fail. Журнал: " + log.string());
  EXPECT_EQ(run(cut_short), stopped);
  EXPECT_TRUE(fs::is_regular_file(patched));
  EXPECT_EQ(run(cut_short), stopped);
  EXPECT_FALSE(fs::exists(version_dir / ".installed"));
}

// A profile key wins over the built-in variable of the same name, so the argument becomes
// from-profile and not the path of the client jar.
TEST_F(ProcessorsTest, ProfileDataReplacesBuiltInVariables) {
  const Json profile = {
      {"data", {{"MINECRAFT_JAR", {{"client", "'from-profile'"}}}, {"OUT", {{"client", "[o:o:1@txt]"}}}}},
      {"processors", {processor({"--task", "dump", "--output", "{OUT}", "{MINECRAFT_JAR}"})}},
  };
  ASSERT_EQ(run(profile), Result<>());
  EXPECT_THAT(dump_lines(libraries / "o/o/1/o-1.txt"), Contains("from-profile"));
}

TEST_F(ProcessorsTest, FailingProcessorNamesItsTaskOrMainClassAndTheLog) {
  // The step is named by the value after --task, or by the main class when the arguments have no
  // --task.
  const std::pair<Json, std::string> cases[] = {
      {Json{"--task", "fail"}, "fail"},
      {Json{"no-task-here"}, "Processor"},
      {Json{"--task", "kill"}, "kill"},  // ended by a signal, not by an exit code
  };
  for (const auto& [args, label] : cases) {
    const Json profile = {{"processors", {processor(args)}}};
    EXPECT_EQ(run(profile), fail("Встановлення NeoForge зупинилось на кроці " + label + ". Журнал: " + log.string()));
    EXPECT_FALSE(fs::exists(version_dir / ".installed"));
  }
  const std::string log_text = read_file(log);
  EXPECT_THAT(log_text, HasSubstr("processor out: fail"));
  EXPECT_THAT(log_text, HasSubstr("processor err: fail"));
  EXPECT_THAT(log_text, HasSubstr("processor err: null"));
}

// The child reads /dev/null, writes both streams to the log and inherits nothing else the
// launcher holds open, even a descriptor opened without close-on-exec.
TEST_F(ProcessorsTest, ProcessorSeesNullInputTheLogAndNoOtherLauncherDescriptor) {
  const fs::path held = home / "held-open.txt";
  write_file(held, "launcher's own file");
  const int fd = ::open(held.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  const Json profile = {{"data", {{"OUT", {{"client", "[o:fds:1@txt]"}}}}},
                        {"processors", {processor({"--task", "fds", "--output", "{OUT}"})}}};
  // The result is stored first so that the descriptor is closed before a failed assertion can
  // leave the test.
  const auto ran = run(profile);
  ::close(fd);
  ASSERT_EQ(ran, Result<>());
  const auto lines = dump_lines(libraries / "o/fds/1/fds-1.txt");
  // Resolved to real paths, since an open descriptor is reported by its real path even if the
  // temporary directory is reached through a link.
  const std::string log_path = fs::canonical(log).string();
  EXPECT_THAT(lines, Contains("0=/dev/null"));
  EXPECT_THAT(lines, Contains("1=" + log_path));
  EXPECT_THAT(lines, Contains("2=" + log_path));
  EXPECT_THAT(lines, Not(Contains(HasSubstr(fs::canonical(held).string()))));
}

TEST_F(ProcessorsTest, BrokenProfilesStopWithTheirTexts) {
  test::write_processor_jar(libraries / "com/example/bare/1.0/bare-1.0.jar", false);
  const fs::path bare = libraries / "com/example/bare/1.0/bare-1.0.jar";
  // The first three have no usable jar: none given, a coordinate without a version, and an entry
  // that is not an object. Data values are resolved even when no processor uses them, so a bad
  // coordinate or an absent installer entry fails by itself. In a:..:1 the name would climb a
  // folder. The last profile runs nothing, so its PATCHED file is missing at the final check.
  const std::pair<Json, std::string> cases[] = {
      {{{"processors", {{{"args", {"x"}}}}}}, "Процесор без jar"},
      {{{"processors", {{{"jar", "a.b"}}}}}, "Процесор без jar"},
      {{{"processors", {1}}}, "Процесор без jar"},
      {{{"processors", {{{"jar", "com.example:bare:1.0"}}}}}, bare.string() + " не має Main-Class"},
      {{{"processors", {{{"jar", "com.example:gone:1.0"}}}}}, "No such file or directory (os error 2)"},
      {{{"data", {{"X", {{"client", "[a.b]"}}}}}}, "Некоректна координата a.b"},
      {{{"data", {{"X", {{"client", "/data/none.bin"}}}}}}, "У " + installer.string() + " немає /data/none.bin"},
      {{{"data", {{"PATCHED", {{"client", "[a:..:1]"}}}}}}, "Небезпечний шлях у маніфесті: a/../1/..-1.jar"},
      {{{"data", {{"PATCHED", {{"client", "[a:b:1]"}}}}}},
       "NeoForge встановлено не повністю: немає " + (libraries / "a/b/1/b-1.jar").string()},
  };
  for (const auto& [profile, text] : cases) {
    EXPECT_EQ(run(profile), fail(text)) << profile.dump();
    EXPECT_FALSE(fs::exists(version_dir / ".installed"));
  }
}

TEST_F(ProcessorsTest, ExtractedDataFilesStayInsideTheWorkDirectory) {
  test::write_zip(installer, {{"../escape.txt", "x"}});
  const Json profile = {{"data", {{"X", {{"client", "/../escape.txt"}}}}}};
  // The leading slash is dropped, leaving ../escape.txt, which from cache/neoforge-install would
  // land in cache; that is the place checked next.
  EXPECT_EQ(run(profile), fail("Небезпечний шлях у маніфесті: ../escape.txt"));
  EXPECT_FALSE(fs::exists(home / "cache/escape.txt"));
}

// A java that does not start is reported apart from a processor that started and failed, with the
// system's reason in place of a step name.
TEST_F(ProcessorsTest, JavaThatCannotStartGivesTheStartText) {
  const Json profile = {{"processors", {processor({"--task", "copy"})}}};
  EXPECT_EQ(run(profile, "d", home / "no-java/bin/java"),
            fail("Не вдалося запустити Java для NeoForge: No such file or directory (os error 2)"));
}

// The flag is looked at before a processor is announced, so its progress message must be absent
// too.
TEST_F(ProcessorsTest, CancelStopsBeforeTheNextProcessor) {
  cancel = true;
  EXPECT_EQ(run({{"processors", {processor({"--task", "copy"})}}}), fail("Скасовано"));
  EXPECT_THAT(progress_log.messages(), Not(Contains("loader|NeoForge: copy")));
}

}  // namespace
}  // namespace quorvane
