// Crash consistency of a cold install: a Play (crash_install_driver: Java runtime archive, vanilla
// files, NeoForge with its processor, the pack) is killed with its whole process group at many
// points, then a fresh Play runs on what it left. That Play must launch the game and leave a
// whole install: every file the manifests name with its bytes, the runtime with every file of its
// archive, the loader's outputs, the seeded options file, and no partial file left over.
//
// The kill points follow a reference run's progress reports: after each report, at even steps
// through the time the reference run took until the next one.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "install/archive_fixtures.hpp"
#include "install/java_runtime.hpp"
#include "install/loader_fixtures.hpp"
#include "lib/launch_java.hpp"
#include "ping/fake_game_server.hpp"
#include "support/fake_api.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_dir.hpp"
#include "support/vendor_hosts.hpp"
#include "util/digest.hpp"

extern char** environ;

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;
using Millis = std::chrono::milliseconds;

constexpr const char* kVersion = "qv-crash";
constexpr const char* kInstance = "instances/survival-dir";
constexpr std::size_t kParallelPlays = 4;
constexpr Millis kStep{25};              // between two kill points after one report, at least
constexpr long kMostPerGap = 8;          // kill points after one report
constexpr std::size_t kMostPoints = 64;  // in all: on a slow machine the step grows instead

std::string sha1_of(std::string_view bytes) { return hash_bytes(bytes, HashKind::Sha1); }
std::string sha256_of(std::string_view bytes) { return hash_bytes(bytes, HashKind::Sha256); }

// Bytes that differ from file to file and do not compress away.
std::string filler(std::size_t size, std::uint32_t seed) {
  std::string bytes(size, '\0');
  std::uint32_t state = seed * 2654435761u + 1;
  for (char& c : bytes) {
    state = state * 1664525u + 1013904223u;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

// The network of one build and what a whole install of it holds.
class CrashNetwork {
 public:
  CrashNetwork() : neoforge_(scratch_ / "neoforge") {
    add_runtime();
    add_vanilla();
    add_neoforge();
    add_pack();
    api_.handle("GET", "/api/launcher/manifest/survival",
                [this](const test::FakeRequest&) { return test::FakeReply::json(200, manifest_); });
    api_.reply("POST", "/api/game/auth/ticket", 200, {{"data", {{"ticket", "T"}, {"stableUuid", ""}}}});
    game_server_.start();
  }

  std::vector<std::string> driver_args() const {
    std::vector<std::string> args = {api_.base_url(), std::to_string(game_server_.port()),
                                     test::test_pki().ca_cert.string()};
    for (const auto& entry : test::connect_all_known_hosts(vendor_.server())) args.push_back(entry);
    return args;
  }

  // What is not whole in the install under home; empty when it is all there.
  std::vector<std::string> faults(const fs::path& home) const {
    std::vector<std::string> found;
    for (const auto& [relative, bytes] : files_)
      if (!same_bytes(home / relative, bytes)) found.push_back(relative + " is missing or differs");
    const fs::path runtime = home / "runtime" / ("java-" + java_major_);
    std::set<std::string> unpacked;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(runtime, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (!it->is_directory() || it->is_symlink()) unpacked.insert(it->path().lexically_relative(runtime).string());
    std::size_t differing = 0;
    for (const auto& [relative, bytes] : runtime_files_)
      differing += unpacked.erase(relative) == 0 || !same_bytes(runtime / relative, bytes) ? 1 : 0;
    if (differing > 0)
      found.push_back("runtime: " + std::to_string(differing) + " of " + std::to_string(runtime_files_.size()) +
                      " files missing or differing");
    if (!unpacked.empty()) found.push_back("runtime: " + std::to_string(unpacked.size()) + " files not in the archive");
    for (const auto& entry : fs::directory_iterator(home / "runtime", ec))
      if (entry.path().filename() != runtime.filename() && entry.path().filename() != archive_name_)
        found.push_back("runtime/" + entry.path().filename().string() + " left over");
    for (auto it = fs::recursive_directory_iterator(home, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (it->path().extension() == ".part")
        found.push_back(it->path().lexically_relative(home).string() + " left over");
    if (fs::exists(home / kInstance / ".quorvane-options.txt", ec))
      found.push_back("the fetched options file left over");
    return found;
  }

 private:
  static bool same_bytes(const fs::path& path, const std::string& bytes) {
    std::error_code ec;
    return fs::is_regular_file(path, ec) && fs::file_size(path, ec) == bytes.size() && test::read_file(path) == bytes;
  }

  // A runtime whose java starts the machine's JDK, packed with java first and many files after
  // it, so that a half-unpacked one already answers "-version".
  void add_runtime() {
    const fs::path system_java = fs::canonical("/usr/bin/java");
    java_major_ = std::to_string(java_major_version(system_java).value_or(0));
    std::vector<test::TarItem> items = {
        test::tar_dir("jdk"), test::tar_dir("jdk/bin"),
        test::tar_file("jdk/bin/java", 0755, "#!/bin/sh\nexec " + system_java.string() + " \"$@\"\n")};
    for (std::uint32_t i = 0; i < 1500; ++i)
      items.push_back(test::tar_file("jdk/lib/part-" + std::to_string(i), 0644, filler(2048, i)));
    for (const auto& item : items)
      if (item.type == AE_IFREG) runtime_files_[item.name] = item.data;
    const fs::path archive = scratch_ / "runtime.tar.gz";
    test::make_tar_gz(archive, items);
    const std::string bytes = test::read_file(archive);
    api_.reply("GET", "/cdn/launcher/runtime/jdk.tar.gz", test::FakeReply::text(200, bytes, "application/gzip"));
    archive_name_ = "java-" + java_major_ + "-linux-x64.tar.gz";
    manifest_["javaVersion"] = java_major_;
    manifest_["java"] = {
        {"linux-x64", {{"url", api_.base_url() + "/cdn/launcher/runtime/jdk.tar.gz"}, {"sha256", sha256_of(bytes)}}}};
  }

  // The fake game as the client jar, vendor libraries and a few hundred asset objects.
  void add_vanilla() {
    client_jar_ = test::read_file(test::jar_of(test::compiled_java_fixture("fakegame"), scratch_ / "client.jar"));
    const std::string version = kVersion;
    json libraries = json::array();
    for (std::uint32_t i = 0; i < 8; ++i) {
      const std::string path = "com/mojang/part" + std::to_string(i) + "/1/part" + std::to_string(i) + "-1.jar";
      const std::string bytes = filler(24 * 1024, 100 + i);
      libraries.push_back({{"name", "com.mojang:part" + std::to_string(i) + ":1"},
                           {"downloads",
                            {{"artifact",
                              {{"path", path},
                               {"url", vendor_.add("libraries.minecraft.net", "/" + path, bytes)},
                               {"sha1", sha1_of(bytes)},
                               {"size", bytes.size()}}}}}});
      files_["libraries/" + path] = bytes;
    }
    json objects = json::object();
    for (std::uint32_t i = 0; i < 300; ++i) {
      const std::string bytes = filler(1024 + i * 7, 1000 + i);
      const std::string hash = sha1_of(bytes);
      vendor_.add("resources.download.minecraft.net", "/" + hash.substr(0, 2) + "/" + hash, bytes);
      objects["sound/" + std::to_string(i) + ".ogg"] = {{"hash", hash}, {"size", bytes.size()}};
      files_["assets/objects/" + hash.substr(0, 2) + "/" + hash] = bytes;
    }
    const std::string index = json{{"objects", objects}}.dump();
    const json description = {
        {"id", version},
        {"mainClass", "FakeGame"},
        {"downloads",
         {{"client",
           {{"url", vendor_.add("piston-data.mojang.com", "/v1/objects/c/client.jar", client_jar_)},
            {"sha1", sha1_of(client_jar_)},
            {"size", client_jar_.size()}}}}},
        {"libraries", libraries},
        {"assetIndex",
         {{"id", "qv-crash-assets"},
          {"url", vendor_.add("piston-meta.mojang.com", "/v1/packages/i/qv-crash-assets.json", index)},
          {"sha1", sha1_of(index)}}},
        {"arguments", {{"jvm", {"-cp", "${classpath}"}}, {"game", {"--gameDir", "${game_directory}"}}}},
    };
    const std::string description_text = description.dump();
    manifest_["minecraftVersion"] = version;
    manifest_["minecraft"] = {{"versionJsonUrl", vendor_.add("piston-meta.mojang.com",
                                                             "/v1/packages/d/" + version + ".json", description_text)},
                              {"versionJsonSha1", sha1_of(description_text)}};
    files_["versions/" + version + "/" + version + ".json"] = description_text;
    files_["versions/" + version + "/" + version + ".jar"] = client_jar_;
    files_["assets/indexes/qv-crash-assets.json"] = index;
  }

  // The shared installer fixture with the fake game as its main class and more libraries; its
  // processor copies the client jar to the patched client.
  void add_neoforge() {
    neoforge_.description["mainClass"] = "FakeGame";
    neoforge_.description["arguments"] = {{"game", {"--neo", "${version_name}"}}};
    for (std::uint32_t i = 0; i < 12; ++i)
      neoforge_.add_library("net.neoforged:part" + std::to_string(i) + ":1",
                            "net/neoforged/part" + std::to_string(i) + "/1/part" + std::to_string(i) + "-1.jar",
                            filler(32 * 1024, 2000 + i));
    const std::string digest = neoforge_.serve(api_, scratch_ / "neoforge");
    manifest_["loader"] = "NeoForge";
    manifest_["loaderVersion"] = neoforge_.version;
    manifest_.update(test::NeoForgeFixture::pinned_manifest(digest));
    const std::string id = neoforge_.description["id"];
    const std::string installer =
        "net/neoforged/neoforge/" + neoforge_.version + "/neoforge-" + neoforge_.version + "-installer.jar";
    files_["libraries/" + installer] = test::read_file(scratch_ / "neoforge/installer.jar");
    for (const auto& [path, bytes] : neoforge_.served) files_["libraries/" + path] = bytes;
    files_[neoforge_.patched_client("").relative_path().string()] = client_jar_;
    files_["versions/" + id + "/" + id + ".jar"] = client_jar_;
    files_["versions/" + id + "/.installed"] = digest;
  }

  // The build's options file first, a managed config and mods after it, and the config record
  // that a finished sync writes.
  void add_pack() {
    manifest_["slug"] = "survival";
    manifest_["installDirName"] = "survival-dir";
    manifest_["files"] = json::array();
    const std::string options = "version:3955\nlang:en_us\nfov:90\n";
    serve_pack_file("options.txt", options);
    files_[std::string(kInstance) + "/options.txt"] =
        "version:3955\nfov:90\nlang:uk_ua\nonboardAccessibility:false\nskipMultiplayerWarning:true\n"
        "joinedFirstServer:true\ntutorialStep:none\n";
    serve_pack_file("config/x.toml", "v = 1\n");
    files_[std::string(kInstance) + "/.quorvane-configs.json"] =
        json{{"config/x.toml", sha256_of("v = 1\n")}, {"options.txt", sha256_of(options)}}.dump();
    for (std::uint32_t i = 0; i < 40; ++i)
      serve_pack_file("mods/m" + std::to_string(i) + ".jar", filler(16 * 1024, 3000 + i));
  }

  void serve_pack_file(const std::string& path, const std::string& bytes) {
    const std::string target = "/files/" + sha1_of(bytes);
    api_.reply("GET", target, test::FakeReply::text(200, bytes, "application/octet-stream"));
    manifest_["files"].push_back(
        {{"path", path}, {"sha256", sha256_of(bytes)}, {"downloadUrl", api_.base_url() + target}});
    files_[std::string(kInstance) + "/" + path] = bytes;
  }

  test::TempDir scratch_;
  test::NeoForgeFixture neoforge_;
  test::VendorHosts vendor_;
  test::FakeApi api_;
  test::FakeGameServer game_server_;
  json manifest_ = json::object();
  std::string client_jar_;
  std::string java_major_;
  std::string archive_name_;
  std::map<std::string, std::string> files_;          // below the data directory
  std::map<std::string, std::string> runtime_files_;  // below the runtime folder
};

// One started driver in a process group of its own, its standard output read line by line.
class Play {
 public:
  Play(const std::vector<std::string>& args, const fs::path& home, const fs::path& profile) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const std::string log = (profile / "driver.log").string();
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    std::vector<std::string> argv_text = {QUORVANE_CRASH_DRIVER};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    const std::vector<std::string> env_text = environment(home, profile);
    const int spawned = ::posix_spawn(&pid_, QUORVANE_CRASH_DRIVER, &actions, &attributes, pointers(argv_text).data(),
                                      pointers(env_text).data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(out[1]);
    out_ = out[0];
    if (spawned != 0) throw std::runtime_error("cannot start the driver");
  }
  ~Play() {
    if (pid_ > 0) kill_group();
    ::close(out_);
  }
  Play(const Play&) = delete;
  Play& operator=(const Play&) = delete;

  // The next line, or nothing at the end of the output or after the limit.
  std::optional<std::string> line(Clock::time_point limit) {
    for (;;) {
      if (const auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string text = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return text;
      }
      const auto left = std::chrono::duration_cast<Millis>(limit - Clock::now()).count();
      pollfd waiting{out_, POLLIN, 0};
      if (left <= 0 || ::poll(&waiting, 1, static_cast<int>(left)) <= 0) return std::nullopt;
      char chunk[4096];
      const ssize_t got = ::read(out_, chunk, sizeof chunk);
      if (got <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(got));
    }
  }

  // Whether the driver was still running: it and every process it started end at once.
  bool kill_group() {
    const bool running = ::waitpid(pid_, nullptr, WNOHANG) == 0;
    ::kill(-pid_, SIGKILL);
    wait();
    return running;
  }

  // The driver's exit code, or -1 when a signal ended it.
  int wait() {
    int status = 0;
    if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_) last_status_ = status;
    pid_ = -1;
    return WIFEXITED(last_status_) ? WEXITSTATUS(last_status_) : -1;
  }

 private:
  static std::vector<std::string> environment(const fs::path& home, const fs::path& profile) {
    static const std::set<std::string> kReplaced = {
        "QUORVANE_HOME", "QUORVANE_API",    "QUORVANE_CDN",  "QUORVANE_UPDATE_URL", "HOME",         "JAVA_HOME",
        "APPDATA",       "FAKEGAME_RECORD", "FAKEGAME_HOLD", "FAKEGAME_CRASH",      "FAKEGAME_EXIT"};
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string text = *entry;
      if (!kReplaced.contains(text.substr(0, text.find('=')))) env.push_back(text);
    }
    env.push_back("QUORVANE_HOME=" + home.string());
    env.push_back("HOME=" + profile.string());
    env.push_back("FAKEGAME_RECORD=" + (profile / "game-record.txt").string());
    return env;
  }
  static std::vector<char*> pointers(const std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (const auto& text : texts) out.push_back(const_cast<char*>(text.c_str()));
    out.push_back(nullptr);
    return out;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int last_status_ = 0;
  std::string buffer_;
};

constexpr auto kPlayLimit = std::chrono::seconds(180);

// A Play to its end: its exit code and the lines it wrote.
struct Outcome {
  int code = -1;
  std::vector<std::string> lines;
};

Outcome play_to_the_end(const CrashNetwork& network, const fs::path& home, const fs::path& profile) {
  Play play(network.driver_args(), home, profile);
  Outcome outcome;
  const auto limit = Clock::now() + kPlayLimit;
  while (auto text = play.line(limit)) outcome.lines.push_back(*text);
  outcome.code = play.wait();
  return outcome;
}

struct KillPoint {
  std::string after;  // the progress report, "stage|message"
  Millis delay{0};    // waited after it
};

using Timeline = std::vector<std::pair<std::string, Millis>>;  // each report and when it came

// A point at each step through the time from a report to the next one.
std::vector<KillPoint> points_every(const Timeline& reports, Millis step) {
  std::vector<KillPoint> points;
  for (std::size_t i = 0; i + 1 < reports.size(); ++i) {
    const Millis gap = reports[i + 1].second - reports[i].second;
    const long count = std::clamp<long>(gap / step, 1, kMostPerGap);
    for (long n = 0; n < count; ++n) points.push_back({reports[i].first, gap * n / count});
  }
  return points;
}

// The kill points of a reference Play's reports; its end is the launch's answer.
std::vector<KillPoint> kill_points(const CrashNetwork& network, const fs::path& home, const fs::path& profile) {
  Play play(network.driver_args(), home, profile);
  const auto start = Clock::now();
  const auto limit = start + kPlayLimit;
  Timeline reports;
  while (auto text = play.line(limit)) {
    const auto at = std::chrono::duration_cast<Millis>(Clock::now() - start);
    if (text->starts_with("progress ")) reports.emplace_back(text->substr(9), at);
    if (*text == "launched") {
      reports.emplace_back("", at);
      break;
    }
  }
  EXPECT_EQ(play.wait(), 0) << "the reference Play did not launch the game";
  for (Millis step = kStep;; step = step * 5 / 4)
    if (auto points = points_every(reports, step); points.size() <= std::max(kMostPoints, reports.size()))
      return points;
}

struct PointResult {
  KillPoint point;
  bool killed = false;  // the Play was still running at the kill
  Outcome next;
  std::vector<std::string> faults;
};

PointResult kill_then_play_again(const CrashNetwork& network, const KillPoint& point) {
  test::TempDir home;
  test::TempDir profile;
  PointResult result{point, false, {}, {}};
  {
    Play play(network.driver_args(), home.path(), profile.path());
    const auto limit = Clock::now() + kPlayLimit;
    while (auto text = play.line(limit))
      if (*text == "progress " + point.after) break;
    std::this_thread::sleep_for(point.delay);
    result.killed = play.kill_group();
  }
  result.next = play_to_the_end(network, home.path(), profile.path());
  result.faults = network.faults(home.path());
  if (result.next.code != 0) {
    std::string said;
    for (const auto& line : result.next.lines) said += (said.empty() ? "" : " / ") + line;
    result.faults.insert(result.faults.begin(),
                         "the next Play ended with " + std::to_string(result.next.code) + ": " + said);
  }
  return result;
}

TEST(CrashConsistency, InstallKilledAtAnyPointIsWholeAfterTheNextPlay) {
  const CrashNetwork network;
  test::TempDir reference_home;
  test::TempDir reference_profile;
  const auto started = Clock::now();
  const std::vector<KillPoint> points = kill_points(network, reference_home.path(), reference_profile.path());
  ASSERT_FALSE(points.empty());
  const auto reference_faults = network.faults(reference_home.path());
  ASSERT_TRUE(reference_faults.empty()) << "the reference install itself is not whole: " << reference_faults.front();

  std::vector<PointResult> results(points.size());
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (std::size_t w = 0; w < kParallelPlays; ++w)
    workers.emplace_back([&] {
      for (std::size_t i; (i = next.fetch_add(1)) < points.size();)
        results[i] = kill_then_play_again(network, points[i]);
    });
  for (auto& worker : workers) worker.join();

  std::size_t killed = 0;
  std::size_t faulty = 0;
  for (const auto& result : results) {
    killed += result.killed ? 1 : 0;
    if (result.faults.empty()) continue;
    ++faulty;
    std::ostringstream faults;
    for (const auto& fault : result.faults) faults << "\n  " << fault;
    ADD_FAILURE() << "killed " << result.point.delay.count() << " ms after \"" << result.point.after << "\""
                  << (result.killed ? "" : " (it had ended)") << ":" << faults.str();
  }
  std::cout << "crash consistency: " << points.size() << " kill points (" << killed << " during the Play), " << faulty
            << " left a broken install, "
            << std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started).count() << " s\n";
}

}  // namespace
}  // namespace quorvane
