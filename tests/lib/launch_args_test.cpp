// The game's command line: placeholder filling, argument order, and the fake game started with it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>

#include "config/launch_args.hpp"
#include "install/library_items.hpp"
#include "lib/launch_java.hpp"
#include "platform/os.hpp"
#include "platform/process.hpp"
#include "support/temp_dir.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::ScopedEnv;
using test::TempDir;
using Args = std::vector<std::string>;

// The player name is itself written like a placeholder. If inserted text were scanned again, a
// chosen name could pull the access token into the command line.
const Placeholders kValues = {{"auth_player_name", "${auth_access_token}"},
                              {"auth_access_token", "SECRET"},
                              {"classpath", "a.jar"},
                              {"game_directory", "/games/x"}};

// Filling is a single pass from left to right. In the nested case only the inner placeholder is
// complete and known, so the outer "${" and the last "}" stay, giving "${a.jar}". Unknown names
// and unclosed openings are copied unchanged.
TEST(LaunchArgs, SubstitutionTable) {
  const std::pair<const char*, const char*> cases[] = {
      {"--username ${auth_player_name}", "--username ${auth_access_token}"},  // inserted text is never rescanned
      {"${classpath}${game_directory}", "a.jar/games/x"},
      {"-Dx=${unknown_thing}", "-Dx=${unknown_thing}"},
      {"${${classpath}}", "${a.jar}"},
      {"$${classpath}", "$a.jar"},
      {"${classpath", "${classpath"},
      {"tail ${", "tail ${"},
      {"no placeholders", "no placeholders"},
      {"", ""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(substitute_placeholders(text, kValues), expected) << text;
}

// An entry is either a string or an object with a value and optional rules. The demo entry and the
// one for no-such-os are turned away by their rules, and --plain-entry passes because it has none.
// Anything that is not a string is dropped without an error: the 7 inside a list, the value 5, the
// entry without a value and the bare 12.
TEST(LaunchArgs, ExpandTakesStringsAndAdmittedEntries) {
  const json arguments = json::parse(R"([
    "-cp", "${classpath}",
    {"rules":[{"action":"allow","features":{"is_demo_user":true}}],"value":"--demo"},
    {"rules":[{"action":"allow","os":{"name":"no-such-os"}}],"value":["--elsewhere"]},
    {"rules":[{"action":"allow"}],"value":["--dir","${game_directory}",7]},
    {"value":"--plain-entry"},
    {"value":5},
    {"rules":[{"action":"allow"}]},
    12
  ])");
  EXPECT_EQ(expand_args(&arguments, kValues, rules_allow),
            (Args{"-cp", "a.jar", "--dir", "/games/x", "--plain-entry"}));
  // A missing list and one that is not an array both give no arguments, so a caller may pass on
  // whatever the version description holds.
  EXPECT_TRUE(expand_args(nullptr, kValues, rules_allow).empty());
  const json not_array = json::parse(R"({"a":1})");
  EXPECT_TRUE(expand_args(&not_array, kValues, rules_allow).empty());
}

// A vanilla install and a loader install below one temporary home. The jar paths need not exist,
// because building the arguments only puts their names together. shared.jar is in both library
// lists to show how duplicates are treated.
struct ArgsFixture {
  TempDir home;
  ScopedEnv data{"QUORVANE_HOME", home.path().string()};
  VanillaInstall vanilla{"1.21.1",
                         home / "versions/1.21.1/1.21.1.jar",
                         {home / "libraries/a.jar", home / "libraries/shared.jar"},
                         "17",
                         json::parse(R"({"mainClass":"net.vanilla.Main","arguments":{
          "jvm":["-Djava.library.path=${natives_directory}","-cp","${classpath}"],
          "game":["--username","${auth_player_name}","--accessToken","${auth_access_token}",
                  "--assetIndex","${assets_index_name}","--version","${version_name}"]}})")};
  LoaderInstall loader{{home / "libraries/loader.jar", home / "libraries/shared.jar"},
                       home / "versions/neoforge-21.1.1/neoforge-21.1.1.jar",
                       json::parse(R"({"id":"neoforge-21.1.1","mainClass":"net.loader.Main","arguments":{
                           "jvm":["-DloaderJvm=1"],"game":["--launchTarget","forgeclient"]}})")};

  // The fields are filled by position, so this list must follow the order of LaunchArgsInput. A
  // null loader means a vanilla start.
  LaunchArgsInput input(const LoaderInstall* with_loader) const {
    return {vanilla,     home / "instances/survival",
            "Alex",      "0123-uuid",
            "TICKET",    "mc.example",
            "Виживання", with_loader,
            6144,        25565,
            rules_allow};
  }
};

TEST(LaunchArgs, VanillaOrderAndValues) {
  ArgsFixture f;
  const auto built = build_launch_args(f.input(nullptr));
  const std::string sep = platform::kClasspathSeparator;
  const std::string natives = (f.home / "versions/1.21.1/natives").string();
  EXPECT_EQ(built.version_id, "1.21.1");
  // The order is memory, the launcher's own properties, the version's JVM arguments, the main
  // class, the version's game arguments and last the server to join. Java takes what follows the
  // main class as arguments of the game, so a JVM option placed there would have no effect. The
  // client jar ends the classpath, after the libraries.
  EXPECT_EQ(built.args, (Args{"-Xms512M",
                              "-Xmx6144M",
                              "-Dkelvetra.user=Alex",
                              "-Dkelvetra.ticket=TICKET",
                              "-Dkelvetra.address=mc.example:25565",
                              "-Dkelvetra.serverName=Виживання",
                              "-Djava.library.path=" + natives,
                              "-cp",
                              (f.home / "libraries/a.jar").string() + sep + (f.home / "libraries/shared.jar").string() +
                                  sep + (f.home / "versions/1.21.1/1.21.1.jar").string(),
                              "net.vanilla.Main",
                              "--username",
                              "Alex",
                              "--accessToken",
                              "TICKET",
                              "--assetIndex",
                              "17",
                              "--version",
                              "1.21.1",
                              "--quickPlayMultiplayer",
                              "mc.example:25565"}));
  // Building the arguments also creates the natives folder, so the call has an effect on disk
  // besides its result.
  EXPECT_TRUE(fs::is_directory(natives));
}

TEST(LaunchArgs, LoaderComesFirstOnTheClasspathAndNamesTheVersion) {
  ArgsFixture f;
  const auto built = build_launch_args(f.input(&f.loader));
  const std::string sep = platform::kClasspathSeparator;
  EXPECT_EQ(built.version_id, "neoforge-21.1.1");
  const Args& a = built.args;
  // The count is 2 for memory, 4 properties, 3 vanilla JVM arguments, 1 from the loader, the main
  // class, 8 vanilla game arguments, 2 from the loader and 2 for the server: 23. The indexes below
  // follow from this.
  ASSERT_EQ(a.size(), 23u);
  // shared.jar appears once, at the place the loader gives it, and only a.jar is added from the
  // vanilla list. The loader's version jar ends the classpath where the vanilla client jar would
  // be.
  EXPECT_EQ(a[8], (f.home / "libraries/loader.jar").string() + sep + (f.home / "libraries/shared.jar").string() + sep +
                      (f.home / "libraries/a.jar").string() + sep +
                      (f.home / "versions/neoforge-21.1.1/neoforge-21.1.1.jar").string());
  EXPECT_EQ(a[9], "-DloaderJvm=1");
  EXPECT_EQ(a[10], "net.loader.Main");
  // The placeholder stands in the vanilla arguments but is filled with the loader's id, the same
  // one returned as version_id.
  EXPECT_EQ(a[17], "--version");
  EXPECT_EQ(a[18], "neoforge-21.1.1");
  EXPECT_EQ((Args{a[19], a[20], a[21], a[22]}),
            (Args{"--launchTarget", "forgeclient", "--quickPlayMultiplayer", "mc.example:25565"}));
}

TEST(LaunchArgs, MemoryTicketHostAndMainClassEdges) {
  ArgsFixture f;
  auto input = f.input(nullptr);
  input.ram_mb = 2048;
  input.ticket = "";
  input.host = "";
  auto built = build_launch_args(input).args;
  EXPECT_EQ(built[0], "-Xms512M");
  // Only the upper limit follows ram_mb; the starting heap is 512 MB here as it is with 6144.
  EXPECT_EQ(built[1], "-Xmx2048M");
  // An empty ticket stays empty in the property, while the access token argument falls back to "0"
  // and so still has a value.
  EXPECT_EQ(built[3], "-Dkelvetra.ticket=");
  EXPECT_EQ(built[4], "-Dkelvetra.address=:25565");
  EXPECT_EQ(built[13], "0");          // --accessToken
  EXPECT_EQ(built.back(), "1.21.1");  // no quick-play without a host

  // A loader description without an id or main class falls back to those of the vanilla version.
  // The main class is still at index 10, since the loader's JVM argument at 9 remains.
  f.loader.version_description.erase("mainClass");
  f.loader.version_description.erase("id");
  const auto with_loader = build_launch_args(f.input(&f.loader));
  EXPECT_EQ(with_loader.version_id, "1.21.1");
  EXPECT_EQ(with_loader.args[10], "net.vanilla.Main");

  // With an empty description nothing supplies -cp or the natives path, as both come only from the
  // version's own argument list. What is left is the memory, the properties, a default main class
  // and the server.
  f.vanilla.version_description = json::object();
  const auto bare = build_launch_args(f.input(nullptr)).args;
  EXPECT_EQ(bare, (Args{"-Xms512M", "-Xmx6144M", "-Dkelvetra.user=Alex", "-Dkelvetra.ticket=TICKET",
                        "-Dkelvetra.address=mc.example:25565", "-Dkelvetra.serverName=Виживання",
                        "net.minecraft.client.main.Main", "--quickPlayMultiplayer", "mc.example:25565"}));
}

// Reads lines of the form kind, tab, value. Only the first tab splits, so a value may contain tabs
// itself; a line without one becomes a kind with an empty value. A file that cannot be opened
// gives an empty list, which then fails the comparisons.
std::vector<std::pair<std::string, std::string>> read_record(const fs::path& path) {
  std::vector<std::pair<std::string, std::string>> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    const auto tab = line.find('\t');
    lines.emplace_back(line.substr(0, tab), tab == std::string::npos ? "" : line.substr(tab + 1));
  }
  return lines;
}

// Keeps the recorded order, so comparing the result also checks the order of the arguments.
std::vector<std::string> of_kind(const std::vector<std::pair<std::string, std::string>>& lines,
                                 const std::string& kind) {
  std::vector<std::string> out;
  for (const auto& [k, v] : lines)
    if (k == kind) out.push_back(v);
  return out;
}

TEST(LaunchArgs, FakeGameStartedWithTheBuiltArgumentsSeesThem) {
  ArgsFixture f;
  const auto classes = test::compiled_java_fixture("fakegame");
  // The client jar has to be real here, because Java loads FakeGame from it.
  f.vanilla.client_jar = test::jar_of(classes, f.home / "versions/1.21.1/1.21.1.jar");
  // The same library twice must give one classpath entry. The file itself is never created, which
  // Java tolerates, as it skips classpath entries that do not exist.
  f.vanilla.library_paths = {f.home / "libraries/a.jar", f.home / "libraries/a.jar"};
  f.vanilla.version_description = json::parse(R"({"mainClass":"FakeGame","arguments":{
      "jvm":["-cp","${classpath}","-Dplaceholder=${unknown_thing}"],
      "game":["--gameDir","${game_directory}","--uuid","${auth_uuid}"]}})");
  auto input = f.input(nullptr);
  input.ram_mb = 3072;
  // The folder is the working directory of the game, so it has to exist before the process is
  // started.
  fs::create_directories(input.instance_dir);
  const auto record = f.home / "record.txt";
  // Set before the start because the game inherits its environment at that moment.
  ScopedEnv record_env("FAKEGAME_RECORD", record.string());

  platform::ProcessSpec spec;
  spec.program = "java";
  spec.args = build_launch_args(input).args;
  spec.working_dir = input.instance_dir;
  auto game = platform::spawn_process(spec);
  ASSERT_TRUE(game.has_value()) << game.error();
  // The record is complete only once the game has ended, so the wait has to come before reading
  // it.
  ASSERT_EQ(game->wait().value().code, 0);

  const auto lines = read_record(record);
  // The classpath option is missing here because it is recorded under a kind of its own, checked
  // below. The unknown placeholder arrives exactly as written: no shell stands between the
  // launcher and the game to expand it.
  EXPECT_EQ(of_kind(lines, "jvm"), (Args{"-Xms512M", "-Xmx3072M", "-Dkelvetra.user=Alex", "-Dkelvetra.ticket=TICKET",
                                         "-Dkelvetra.address=mc.example:25565", "-Dkelvetra.serverName=Виживання",
                                         "-Dplaceholder=${unknown_thing}"}));
  EXPECT_EQ(of_kind(lines, "prop"), (Args{"kelvetra.user=Alex", "kelvetra.ticket=TICKET",
                                          "kelvetra.address=mc.example:25565", "kelvetra.serverName=Виживання"}));
  EXPECT_EQ(of_kind(lines, "classpath"), Args{(f.home / "libraries/a.jar").string() + platform::kClasspathSeparator +
                                              f.vanilla.client_jar.string()});
  EXPECT_EQ(of_kind(lines, "cwd"), Args{input.instance_dir.string()});
  EXPECT_EQ(of_kind(lines, "arg"), (Args{"--gameDir", input.instance_dir.string(), "--uuid", "0123-uuid",
                                         "--quickPlayMultiplayer", "mc.example:25565"}));
}

}  // namespace
}  // namespace quorvane
