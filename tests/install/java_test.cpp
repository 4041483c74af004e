// The Java runtime of a build: the settings' Java, the launcher's own runtime, a runtime fetched
// from the loopback content host and unpacked, and the system search. The "Java" programs here
// are small shell scripts that answer "-version" like a JVM; only the system search test runs the
// machine's own JDK.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "install/archive_fixtures.hpp"
#include "install/java_runtime.hpp"
#include "support/loopback_server.hpp"
#include "support/progress_log.hpp"
#include "support/temp_dir.hpp"
#include "util/digest.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A script that reports a JVM version the way "java -version" does: on standard error.
std::string java_script(std::string_view version) {
  return "#!/bin/sh\necho 'openjdk version \"" + std::string(version) +
         "\" 2030-01-01' >&2\necho 'OpenJDK Runtime Environment (test)' >&2\n";
}

fs::path write_java(const fs::path& home, std::string_view version, mode_t mode = 0755) {
  const fs::path java = home / "bin" / "java";
  test::write_file(java, java_script(version));
  ::chmod(java.c_str(), mode);
  return java;
}

// Files served by path on every known host (the content host in practice); anything else 404.
class ContentHost {
 public:
  ContentHost() {
    server_.http().Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
      std::lock_guard lock(mutex_);
      auto it = files_.find(request.path);
      if (it == files_.end()) {
        response.status = 404;
        return;
      }
      response.set_content(it->second, "application/octet-stream");
    });
    server_.start();
  }
  void add(const std::string& path, std::string bytes) {
    std::lock_guard lock(mutex_);
    files_[path] = std::move(bytes);
  }
  std::vector<std::string> requested() const {
    std::vector<std::string> out;
    for (const auto& request : server_.requests())
      out.push_back(request.host.substr(0, request.host.find(':')) + request.target);
    return out;
  }
  const test::LoopbackServer& server() const { return server_; }

 private:
  test::LoopbackServer server_;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> files_;
};

std::string file_bytes(const fs::path& path) { return test::read_file(path); }

std::string sha256_of(std::string_view bytes) { return hash_bytes(bytes, HashKind::Sha256); }

// Every regular file and link under root, relative to it.
std::set<std::string> tree(const fs::path& root) {
  std::set<std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
    if (!it->is_directory() || it->is_symlink()) out.insert(it->path().lexically_relative(root).generic_string());
  return out;
}

// A JDK 42 is installed nowhere, so the system search finds nothing for it unless a test puts one
// in the profile's ".jdks", JAVA_HOME or PATH.
constexpr const char* kMajor = "42";

class JavaTest : public ::testing::Test {
 protected:
  test::TempDir home;
  test::TempDir profile;
  test::TempDir scratch;
  test::ScopedEnv home_env{"QUORVANE_HOME", home.path().string()};
  test::ScopedEnv profile_env{"HOME", profile.path().string()};
  test::ScopedEnv cdn_env{"QUORVANE_CDN", std::nullopt};
  test::ScopedEnv java_home_env{"JAVA_HOME", std::nullopt};
  ContentHost cdn;
  test::ScopedTransport transport{test::connect_all_known_hosts(cdn.server())};
  HttpClientPtr client = build_http_client("https://quorvane.net", 30).value();
  std::atomic<bool> cancel{false};
  test::ProgressLog progress_log;
  StageProgress progress = progress_log.callback();
  InstallContext ctx{"https://quorvane.net", *client, cancel, progress};

  static json manifest_for(std::string_view major, std::optional<json> descriptor = std::nullopt) {
    json manifest = {{"javaVersion", major}};
    if (descriptor) manifest["java"] = {{"linux-x64", *descriptor}};
    return manifest;
  }
  Result<fs::path> ensure(const json& manifest, std::string_view java_path = "") {
    return ensure_java(ctx, manifest, java_path);
  }
  fs::path runtime() const { return home / "runtime" / "java-42"; }

  // A runtime archive whose java sits one folder down, as vendors pack them.
  std::string zip_runtime(std::string_view version, std::vector<test::ZipItem> extra = {}) {
    const fs::path archive = scratch / "runtime.zip";
    std::vector<test::ZipItem> items = {{"jdk-42/", "", std::nullopt},
                                        {"jdk-42/bin/java", java_script(version), 0100755},
                                        {"jdk-42/release", "JAVA_VERSION=\"42\"", 0100644}};
    for (auto& item : extra) items.push_back(std::move(item));
    test::make_zip(archive, items);
    return file_bytes(archive);
  }
  std::string tar_runtime(std::string_view version, std::vector<test::TarItem> extra = {}) {
    const fs::path archive = scratch / "runtime.tar.gz";
    std::vector<test::TarItem> items = {test::tar_dir("jdk-42"), test::tar_dir("jdk-42/bin"),
                                        test::tar_file("jdk-42/bin/java", 0755, java_script(version)),
                                        test::tar_symlink("jdk-42/bin/java-link", "java")};
    for (auto& item : extra) items.push_back(std::move(item));
    test::make_tar_gz(archive, items);
    return file_bytes(archive);
  }
  // Serves bytes on the content host and describes them.
  json serve(const std::string& path, const std::string& bytes) {
    cdn.add(path, bytes);
    return {{"url", "https://cdn.quorvane.net" + path}, {"sha256", sha256_of(bytes)}};
  }
};

TEST(JavaVersionOutput, MajorVersionFromVersionLine) {
  const std::vector<std::pair<std::string, std::optional<std::uint32_t>>> cases = {
      {"openjdk version \"21.0.5\" 2024-10-15\nOpenJDK Runtime Environment", 21},
      {"openjdk version \"17\" 2021-09-14", 17},
      {"java version \"1.8.0_402\"\nJava(TM) SE Runtime Environment", 8},
      {"openjdk version \"1.7\"", 7},
      {"openjdk version \"25-ea\" 2025-09-16", 25},
      {"Picked up _JAVA_OPTIONS: -Xmx1g\nopenjdk version \"11.0.2\"", 11},
      {"version \"4294967295\"", 4294967295u},
      {"version \"4294967296\"", std::nullopt},
      {"openjdk version \"x21\"", std::nullopt},
      {"openjdk version 21", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(java_major_from_output(text), expected) << text;
}

TEST_F(JavaTest, VersionOfAProgramThatCannotRunIsNone) {
  EXPECT_EQ(java_major_version(scratch / "missing"), std::nullopt);
  EXPECT_EQ(java_major_version(scratch.path()), std::nullopt);
  EXPECT_EQ(java_major_version(write_java(scratch / "plain", "42", 0644)), std::nullopt);
  const fs::path silent = scratch / "silent";
  test::write_file(silent, "#!/bin/sh\necho hello\nexit 3\n");
  ::chmod(silent.c_str(), 0755);
  EXPECT_EQ(java_major_version(silent), std::nullopt);
  // The exit code is not looked at.
  const fs::path failing = scratch / "failing";
  test::write_file(failing, java_script("42.0.1") + "exit 1\n");
  ::chmod(failing.c_str(), 0755);
  EXPECT_EQ(java_major_version(failing), 42u);
}

// A JVM that fills both pipes before it prints its version: reading one stream to its end before
// the other would never finish. Standard error is searched before standard output.
TEST_F(JavaTest, VersionReadsBothStreamsAtOnceAndErrorFirst) {
  const fs::path java = scratch / "chatty";
  test::write_file(java,
                   "#!/bin/sh\n"
                   "dd if=/dev/zero bs=1024 count=256 2>/dev/null | tr '\\0' e >&2\n"
                   "echo 'openjdk version \"99\"'\n"
                   "dd if=/dev/zero bs=1024 count=256 2>/dev/null | tr '\\0' o\n"
                   "echo 'openjdk version \"42.0.1\"' >&2\n");
  ::chmod(java.c_str(), 0755);
  auto result = std::make_shared<std::promise<std::optional<std::uint32_t>>>();
  auto answer = result->get_future();
  std::thread([java, result] { result->set_value(java_major_version(java)); }).detach();
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the run never ended";
  EXPECT_EQ(answer.get(), 42u);
}

TEST_F(JavaTest, FindJavaInBinOrOneFolderDown) {
  EXPECT_EQ(find_java(scratch / "none"), std::nullopt);
  test::write_file(scratch / "a/readme.txt", "x");
  EXPECT_EQ(find_java(scratch / "a"), std::nullopt);
  const fs::path nested = write_java(scratch / "a/jdk", "42");
  EXPECT_EQ(find_java(scratch / "a"), nested);
  const fs::path direct = write_java(scratch / "a", "42");
  EXPECT_EQ(find_java(scratch / "a"), direct);
  // Two folders down is too deep.
  write_java(scratch / "b/x/jdk", "42");
  EXPECT_EQ(find_java(scratch / "b"), std::nullopt);
}

TEST_F(JavaTest, SettingsJavaIsUsedAsGivenOrRefused) {
  const fs::path good = write_java(scratch / "good", "42.0.1");
  const fs::path old = write_java(scratch / "old", "17.0.2");
  write_java(runtime() / "jdk", "42");  // a suitable own runtime never replaces the settings' Java
  test::write_file(scratch / "notes.txt", "not a program");
  const std::vector<std::pair<std::string, Result<fs::path>>> cases = {
      {good.string(), good},
      {"  " + good.string() + "\n", good},
      {(scratch / "missing").string(), fail("Файл Java з налаштувань не знайдено.")},
      {" default ", fail("Файл Java з налаштувань не знайдено.")},
      {scratch.path().string(), fail("Вказаний у налаштуваннях файл не є Java.")},
      {(scratch / "notes.txt").string(), fail("Вказаний у налаштуваннях файл не є Java.")},
      {old.string(), fail("Вказана в налаштуваннях Java має версію 17, а потрібна 42.")},
  };
  for (const auto& [setting, expected] : cases) EXPECT_EQ(ensure(manifest_for(kMajor), setting), expected) << setting;
  EXPECT_TRUE(cdn.requested().empty());
}

TEST_F(JavaTest, OwnRuntimeIsFoundWithoutAnyRequest) {
  const fs::path own = write_java(runtime() / "jdk-42.0.1", "42.0.1");
  for (const char* setting : {"", "default", "   "}) {
    auto java = ensure(manifest_for(kMajor), setting);
    ASSERT_TRUE(java) << java.error();
    EXPECT_EQ(*java, own);
  }
  EXPECT_TRUE(cdn.requested().empty());
  const auto reports = progress_log.reports();
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.front(), "java|Перевірка Java 42|0/0");
}

TEST_F(JavaTest, ZipRuntimeFromTheManifestIsVerifiedUnpackedAndRuns) {
  write_java(runtime() / "jdk-41", "41");  // an own runtime of the wrong version is replaced
  const std::string archive = zip_runtime("42.0.3");
  json descriptor = serve("/launcher/runtime/jdk-42.zip", archive);
  std::string upper = descriptor["sha256"];
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  descriptor["sha256"] = upper;  // either case is accepted
  descriptor["size"] = archive.size();

  auto java = ensure(manifest_for(kMajor, descriptor));
  ASSERT_TRUE(java) << java.error();
  EXPECT_EQ(*java, runtime() / "jdk-42/bin/java");
  EXPECT_EQ(java_major_version(*java), 42u);
  EXPECT_EQ(tree(home / "runtime"), (std::set<std::string>{"java-42/jdk-42/bin/java", "java-42/jdk-42/release"}));
  EXPECT_EQ(cdn.requested(), std::vector<std::string>{"cdn.quorvane.net/launcher/runtime/jdk-42.zip"});
  const auto reports = progress_log.reports();
  EXPECT_NE(std::find(reports.begin(), reports.end(), "java|Завантаження Java 42|1/1"), reports.end());
  EXPECT_EQ(reports.back(), "java|Розпакування Java 42|0/0");

  // The next launch finds it as the own runtime.
  auto again = ensure(manifest_for(kMajor, descriptor));
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *java);
  EXPECT_EQ(cdn.requested().size(), 1u);
}

TEST_F(JavaTest, TarGzRuntimeFromTheIndexAddressedByFile) {
  // No "url" and no "archive": the file below the content host's "/launcher/", unpacked as a
  // gzip-compressed tar because its name says so.
  const std::string archive = tar_runtime("42");
  cdn.add("/launcher/runtime/java-42/jdk.tar.gz", archive);
  const json index = {{"linux-x64", {{"file", "//runtime/java-42/jdk.tar.gz"}, {"sha256", sha256_of(archive)}}},
                      {"windows-x64", {{"url", "https://cdn.quorvane.net/never.zip"}}}};
  cdn.add("/launcher/runtime/java-42/index.json", index.dump());

  auto java = ensure(manifest_for(kMajor));
  ASSERT_TRUE(java) << java.error();
  EXPECT_EQ(*java, runtime() / "jdk-42/bin/java");
  EXPECT_EQ(java_major_version(*java), 42u);
  EXPECT_EQ(fs::read_symlink(runtime() / "jdk-42/bin/java-link"), "java");
  EXPECT_EQ(cdn.requested(), (std::vector<std::string>{"cdn.quorvane.net/launcher/runtime/java-42/index.json",
                                                       "cdn.quorvane.net/launcher/runtime/java-42/jdk.tar.gz"}));
  EXPECT_FALSE(fs::exists(home / "runtime/java-42-linux-x64.tar.gz"));
}

TEST_F(JavaTest, ArchiveKindNamedByTheDescriptor) {
  const std::string archive = tar_runtime("42");
  json descriptor = serve("/launcher/runtime/jdk-42.bin", archive);
  descriptor["archive"] = "tgz";
  auto java = ensure(manifest_for(kMajor, descriptor));
  ASSERT_TRUE(java) << java.error();
  EXPECT_EQ(java_major_version(*java), 42u);
}

TEST_F(JavaTest, ArchiveEntriesOutsideTheRuntimeFolderAreNotWritten) {
  test::write_file(home / "keep.txt", "mine");
  const std::string zip = zip_runtime("42", {{"../escape.txt", "x", std::nullopt},
                                             {"../../escape.txt", "x", std::nullopt},
                                             {"jdk-42/../../up.txt", "x", std::nullopt},
                                             {"/tmp/absolute-escape.txt", "x", std::nullopt}});
  auto java = ensure(manifest_for(kMajor, serve("/launcher/jdk.zip", zip)));
  ASSERT_TRUE(java) << java.error();
  EXPECT_EQ(tree(home.path()),
            (std::set<std::string>{"keep.txt", "runtime/java-42/jdk-42/bin/java", "runtime/java-42/jdk-42/release"}));
  EXPECT_FALSE(fs::exists(home.path().parent_path() / "escape.txt"));
  EXPECT_FALSE(fs::exists("/tmp/absolute-escape.txt"));

  fs::remove_all(runtime());
  const std::string tar = tar_runtime(
      "42", {test::tar_file("../escape.txt", 0644, "x"), test::tar_symlink("jdk-42/out", "../../../keep.txt")});
  java = ensure(manifest_for(kMajor, serve("/launcher/jdk.tar.gz", tar)));
  ASSERT_TRUE(java) << java.error();
  EXPECT_EQ(tree(home.path()), (std::set<std::string>{"keep.txt", "runtime/java-42/jdk-42/bin/java",
                                                      "runtime/java-42/jdk-42/bin/java-link"}));
}

// Every failed install attempt ends in the same text, with its reason, when the system has no
// suitable Java either.
TEST_F(JavaTest, InstallAttemptFailures) {
  const std::string good_zip = zip_runtime("42");
  const std::string no_java_zip = [&] {
    test::make_zip(scratch / "empty.zip", {{"jdk/release", "x", std::nullopt}});
    return file_bytes(scratch / "empty.zip");
  }();
  const std::string plain_java_zip = [&] {
    test::make_zip(scratch / "plain.zip", {{"jdk/bin/java", java_script("42"), 0100644}});
    return file_bytes(scratch / "plain.zip");
  }();
  const std::string digest = sha256_of(good_zip);
  struct Case {
    json descriptor;
    std::string reason;
    bool requests = false;
  };
  const std::vector<Case> cases = {
      {{{"url", "https://cdn.quorvane.net/j.zip"}, {"sha256", digest.substr(1)}}, "в індексі Java немає SHA-256"},
      {{{"url", "https://cdn.quorvane.net/j.zip"}, {"sha256", digest.substr(1) + "g"}}, "в індексі Java немає SHA-256"},
      {"https://cdn.quorvane.net/j.zip", "в індексі Java немає SHA-256"},
      {{{"sha256", digest}}, "в індексі Java немає адреси"},
      {{{"sha256", digest}, {"url", ""}, {"file", ""}}, "в індексі Java немає адреси"},
      {{{"sha256", digest}, {"url", "https://piston-data.mojang.com/java.zip"}},
       "Java дозволено брати лише з серверів Quorvane"},
      {{{"sha256", digest}, {"url", "https://foreign.example/java.zip"}},
       "Відхилено адресу з невідомого джерела: foreign.example"},
      {{{"sha256", digest}, {"url", "https://cdn.quorvane.net/j.rar"}, {"archive", "rar"}},
       "невідомий формат архіву Java: rar"},
      {serve("/launcher/no-java.zip", no_java_zip), "архів Java розпаковано, але java не знайдено", true},
      {serve("/launcher/plain.zip", plain_java_zip), "розпакована Java не запускається", true},
      {serve("/launcher/old.zip", zip_runtime("17.0.9")), "у архіві Java 17, а потрібна 42", true},
  };
  for (const auto& c : cases) {
    const std::size_t before = cdn.requested().size();
    auto java = ensure(manifest_for(kMajor, c.descriptor));
    ASSERT_FALSE(java) << c.descriptor.dump();
    EXPECT_EQ(java.error(), "Не вдалося встановити Java 42: " + c.reason) << c.descriptor.dump();
    EXPECT_EQ(cdn.requested().size() > before, c.requests) << c.descriptor.dump();
  }
  EXPECT_FALSE(fs::exists(home / "runtime/java-42-linux-x64.rar"));
}

TEST_F(JavaTest, DownloadAndUnpackFailuresAreTheAttemptsReason) {
  // A digest that does not match the served bytes: nothing is unpacked, the own runtime stays.
  const fs::path own = write_java(runtime() / "jdk-41", "41");
  json wrong = serve("/launcher/j.zip", zip_runtime("42"));
  wrong["sha256"] = std::string(64, '0');
  auto java = ensure(manifest_for(kMajor, wrong));
  ASSERT_FALSE(java);
  EXPECT_TRUE(java.error().starts_with("Не вдалося встановити Java 42: Не вдалося завантажити файл")) << java.error();
  EXPECT_NE(java.error().find("хеш не збігається"), std::string::npos) << java.error();
  EXPECT_TRUE(fs::exists(own));

  // A verified archive that is not a ZIP archive.
  java = ensure(manifest_for(kMajor, serve("/launcher/bad.zip", "not a zip archive")));
  ASSERT_FALSE(java);
  EXPECT_TRUE(java.error().starts_with("Не вдалося встановити Java 42: Пошкоджений архів: ")) << java.error();
  // ... and one that is not gzip data.
  java = ensure(manifest_for(kMajor, serve("/launcher/bad.tar.gz", "not gzip data")));
  ASSERT_FALSE(java);
  EXPECT_TRUE(java.error().starts_with("Не вдалося встановити Java 42: Пошкоджений архів: ")) << java.error();

  // A verified archive whose unpacking breaks after "bin/java" is written: the half runtime is
  // not left to pass as the own runtime of the next launch.
  const std::string modules(4000, 'm');
  std::string broken = zip_runtime("42", {{"jdk-42/lib/modules", modules, 0100644}});
  broken[broken.find(modules) + 2000] = 'n';
  java = ensure(manifest_for(kMajor, serve("/launcher/broken.zip", broken)));
  ASSERT_FALSE(java);
  EXPECT_EQ(java.error(), "Не вдалося встановити Java 42: jdk-42/lib/modules: CRC error");
  EXPECT_FALSE(fs::exists(runtime()));
  EXPECT_FALSE(ensure(manifest_for(kMajor)));

  // Cancelled before the download: the system search still runs, and finds nothing.
  cancel = true;
  java = ensure(manifest_for(kMajor, serve("/launcher/j2.zip", zip_runtime("42"))));
  ASSERT_FALSE(java);
  EXPECT_EQ(java.error(), "Не вдалося встановити Java 42: Скасовано");
}

// The launcher is killed while it unpacks the runtime, once "bin/java" is written and most of the
// runtime is not. The next launch must not take the half runtime for its own (its java answers
// "-version" all the same): it unpacks the kept archive again and removes what the killed one
// left behind.
TEST_F(JavaTest, RuntimeUnpackCutShortByAKillIsUnpackedAgain) {
  std::vector<test::TarItem> rest;
  std::set<std::string> expected = {"java-42/jdk-42/bin/java", "java-42/jdk-42/bin/java-link"};
  for (int i = 0; i < 3000; ++i) {
    rest.push_back(test::tar_file("jdk-42/lib/part-" + std::to_string(i), 0644, std::string(4096, 'a' + i % 26)));
    expected.insert("java-42/jdk-42/lib/part-" + std::to_string(i));
  }
  const std::string archive = tar_runtime("42", rest);
  const json descriptor = serve("/launcher/jdk.tar.gz", archive);
  // Already downloaded and verified, so the killed launch makes no request of its own.
  test::write_file(home / "runtime/java-42-linux-x64.tar.gz", archive);

  const pid_t launcher = ::fork();
  ASSERT_GE(launcher, 0);
  if (launcher == 0) {
    (void)ensure(manifest_for(kMajor, descriptor));
    ::_exit(0);
  }
  const auto unpacking_java = [&] {
    std::error_code listing;
    for (fs::directory_iterator it(home / "runtime", listing); !listing && it != fs::directory_iterator();
         it.increment(listing)) {
      std::error_code ec;
      if (fs::exists(it->path() / "jdk-42/bin/java", ec)) return true;
    }
    return false;
  };
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!unpacking_java() && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  ::kill(launcher, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(launcher, &status, 0), launcher);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the unpack ended before the kill";
  ASSERT_LT(tree(home / "runtime").size(), expected.size()) << "the unpack ended before the kill";

  auto java = ensure(manifest_for(kMajor, descriptor));
  ASSERT_TRUE(java) << java.error();
  EXPECT_EQ(*java, runtime() / "jdk-42/bin/java");
  EXPECT_EQ(tree(home / "runtime"), expected);
  EXPECT_TRUE(file_bytes(runtime() / "jdk-42/lib/part-2999") == std::string(4096, 'a' + 2999 % 26))
      << "the last file differs";
  EXPECT_TRUE(cdn.requested().empty());
}

TEST_F(JavaTest, WithoutDescriptorOrSystemJavaTheServerIsBlamed) {
  const std::string missing =
      "Java 42 не знайдено, а сервер Quorvane зараз недоступний. Перевірте інтернет або вкажіть шлях до Java 42 у "
      "налаштуваннях.";
  write_java(runtime() / "jdk-41", "41");
  // No index at all, an index that is not JSON, and one without this platform's member.
  for (const std::string& index : {std::string(), std::string("{not json"), json{{"windows-x64", {}}}.dump()}) {
    if (!index.empty()) cdn.add("/launcher/runtime/java-42/index.json", index);
    EXPECT_EQ(ensure(manifest_for(kMajor)), Result<fs::path>(fail(missing))) << index;
  }
  // The wrong own runtime is left alone when nothing can replace it.
  EXPECT_TRUE(fs::exists(runtime() / "jdk-41/bin/java"));
}

TEST_F(JavaTest, SystemSearchOrder) {
  // In the profile's ".jdks" the folder whose name sorts last wins; JAVA_HOME comes first.
  write_java(profile / ".jdks/jdk-42.0.1", "42.0.1");
  const fs::path newest = write_java(profile / ".jdks/jdk-42.0.2", "42.0.2");
  write_java(profile / ".jdks/jdk-43", "43");
  auto java = ensure(manifest_for(kMajor));
  ASSERT_TRUE(java) << java.error();
  EXPECT_EQ(*java, newest);

  const fs::path chosen = write_java(scratch / "java-home", "42");
  {
    test::ScopedEnv java_home("JAVA_HOME", (scratch / "java-home").string());
    java = ensure(manifest_for(kMajor));
    ASSERT_TRUE(java) << java.error();
    EXPECT_EQ(*java, chosen);
  }

  // A Java found only through PATH is answered by its bare name.
  fs::remove_all(profile / ".jdks");
  write_java(scratch / "path", "42");
  test::ScopedEnv path("PATH", (scratch / "path/bin").string());
  java = ensure(manifest_for(kMajor));
  ASSERT_TRUE(java) << java.error();
  EXPECT_EQ(*java, fs::path("java"));
}

TEST_F(JavaTest, SystemJdk17IsFound) {
  if (!fs::exists("/usr/lib/jvm/java-17-openjdk-amd64/bin/java")) GTEST_SKIP() << "no system JDK 17";
  auto java = ensure(manifest_for("17"));
  ASSERT_TRUE(java) << java.error();
  EXPECT_TRUE(java->is_absolute()) << *java;
  EXPECT_EQ(java_major_version(*java), 17u);
}

}  // namespace
}  // namespace quorvane
