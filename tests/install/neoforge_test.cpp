/*
 * Runs install_neoforge against a fake API in a temporary data directory, with a processor jar
 * started through Java, and checks the files, requests, messages and error texts that result. A
 * test edits the installer's two documents, serves them, which yields the digest, and then
 * installs with a manifest that pins it; an edit made after serving does not reach the installer.
 * The request, progress and install logs last for the whole test, so a repeated install is judged
 * against what the earlier one left there. Refusals are often paired with a check that no request
 * was made or no file was written.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "install/library_items.hpp"
#include "install/loader_fixtures.hpp"
#include "install/neoforge.hpp"
#include "support/fake_api.hpp"
#include "support/temp_dir.hpp"
#include "util/digest.hpp"
#include "util/http.hpp"
#include "util/json.hpp"
#include "util/source_policy.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// The cast to unsigned char matters because std::toupper is undefined for negative values, which a
// plain char may hold.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Must equal the fixture's version: with a manifest that pins just the digest, the installer's
// address is made from this one.
constexpr const char* kVersion = "21.1.999";
constexpr const char* kOneTimeMessage = "loader|Встановлення NeoForge (одноразово, 1–3 хв)";

using test::artifact_library;

// The fixture installer served by the fake API from the content host's library mirror, its
// description widened by a library without an address, one for another system and one without
// an artifact, and its profile naming the description's library a second time.
class NeoForgeTest : public ::testing::Test, protected test::FakeApiInstall {
 protected:
  test::TempDir scratch;
  VanillaInstall vanilla;
  // Declared after scratch, because its constructor writes the processor jar into that directory.
  test::NeoForgeFixture fixture{scratch.path()};
  Json& description = fixture.description;
  Json& profile = fixture.profile;
  std::string installer_target = fixture.installer_target();

  void SetUp() override {
    vanilla.version_id = "1.21.1";
    vanilla.client_jar = home / "versions/1.21.1/1.21.1.jar";
    write_file(vanilla.client_jar, "vanilla-client");
    // Has no "url", so it must appear among the library paths without being downloaded.
    description["libraries"].push_back(
        artifact_library("com.example:nourl:1", "com/example/nourl/1/nourl-1.jar", "no url", false));
    auto other_os = artifact_library("com.example:other-os:1", "com/example/other/1/other-1.jar", "x");
    other_os["rules"] = {{{"action", "allow"}, {"os", {{"name", "some-other-os"}}}}};
    description["libraries"].push_back(other_os);
    description["libraries"].push_back({{"name", "com.example:no-artifact:1"}});
    // Names the same jar as the description does, so that a second download would show in the
    // request counts.
    profile["libraries"].push_back(
        artifact_library("com.example:lib:1", test::NeoForgeFixture::kLibraryPath, "lib one"));
  }

  // Writes the installer, serves it and answers its SHA-256.
  std::string serve_installer(const test::ZipEntries& entries = {}) {
    return fixture.serve(api, scratch.path(), entries);
  }

  Result<LoaderInstall> install(const Json& manifest, std::string_view version = kVersion) {
    return install_neoforge(ctx, manifest, version, vanilla, "/usr/bin/java");
  }

  static Json pinned(const std::string& digest) { return test::NeoForgeFixture::pinned_manifest(digest); }
};

TEST_F(NeoForgeTest, InstallsFromThePinnedInstallerThenRedoesNothing) {
  // Upper case shows that the digest is compared without regard to case; the ".installed" marker
  // checked below keeps the manifest's spelling.
  const std::string digest = upper(serve_installer());
  auto result = install(pinned(digest));
  ASSERT_TRUE(result) << result.error();

  const fs::path libraries = home / "libraries";
  const fs::path folder = home / "versions/neoforge-21.1.999";
  // The library for another system and the one without an artifact are left out, and so is the
  // processor jar, which belongs to the profile alone.
  EXPECT_EQ(result->library_paths, (std::vector<fs::path>{libraries / "com/example/lib/1/lib-1.jar",
                                                          libraries / "com/example/nourl/1/nourl-1.jar"}));
  EXPECT_EQ(result->game_jar, folder / "neoforge-21.1.999.jar");
  EXPECT_EQ(result->version_description, description);
  EXPECT_EQ(read_file(folder / "neoforge-21.1.999.json"), json_text(description, 2));
  EXPECT_EQ(read_file(result->game_jar), "vanilla-client");
  EXPECT_EQ(read_file(folder / ".installed"), digest);
  EXPECT_EQ(read_file(fixture.patched_client(home.path())), "vanilla-client");
  EXPECT_EQ(api.count("GET", "/cdn/launcher/libraries/com/example/lib/1/lib-1.jar"), 1u);
  EXPECT_FALSE(fs::exists(libraries / "com/example/nourl/1/nourl-1.jar"));
  // The three are the installer, lib-1.jar and proc-1.0.jar. The repeated lib-1.jar adds none, nor
  // do the libraries without an address or for another system.
  EXPECT_EQ(api.request_count(), 3u);
  EXPECT_EQ(progress_log.messages().front(), "loader|Перевірка NeoForge 21.1.999");
  EXPECT_THAT(progress_log.messages(), Contains(kOneTimeMessage));
  EXPECT_THAT(progress_log.messages(), Contains("loader|NeoForge: copy"));
  const std::string log_text = read_file(home / "logs/neoforge-install.log");
  EXPECT_THAT(log_text, HasSubstr("processor out: copy"));
  EXPECT_THAT(log_text, HasSubstr("processor err: copy"));

  // Second launch: no request, no processor, no one-time message, the jar left alone.
  const auto jar_time = fs::file_time_type::clock::now() - std::chrono::hours(1);
  // The jar is dated an hour back so that a needless copy would show as a newer time, even within
  // the same clock tick.
  fs::last_write_time(result->game_jar, jar_time);
  api.clear_log();
  // The progress log is not cleared like the request log, so the new messages are those after this
  // count.
  const auto reports = progress_log.messages().size();
  ASSERT_TRUE(install(pinned(digest)));
  EXPECT_EQ(api.request_count(), 0u);
  const auto again = progress_log.messages();
  EXPECT_THAT(std::vector<std::string>(again.begin() + static_cast<long>(reports), again.end()),
              Not(Contains(kOneTimeMessage)));
  EXPECT_EQ(read_file(home / "logs/neoforge-install.log"), log_text);
  EXPECT_EQ(fs::last_write_time(result->game_jar), jar_time);

  // A changed client jar is copied again; a lost output runs the processors again.
  write_file(result->game_jar, "stale");
  // The marker still matches here, so it is the missing output that has to bring the processors
  // back.
  fs::remove(fixture.patched_client(home.path()));
  ASSERT_TRUE(install(pinned(digest)));
  EXPECT_EQ(read_file(result->game_jar), "vanilla-client");
  // The log is appended to, so its growth proves that a processor ran again.
  EXPECT_GT(read_file(home / "logs/neoforge-install.log").size(), log_text.size());
}

// The folder and file names come from the description's "id", not from the requested version;
// without one both become "neoforge".
TEST_F(NeoForgeTest, DescriptionWithoutIdInstallsUnderNeoforge) {
  description.erase("id");
  auto result = install(pinned(serve_installer()));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->game_jar, home / "versions/neoforge/neoforge.jar");
  EXPECT_TRUE(fs::is_regular_file(home / "versions/neoforge/neoforge.json"));
}

TEST_F(NeoForgeTest, VersionWithoutAnyPinStopsBeforeAnyRequest) {
  serve_installer();
  EXPECT_EQ(install(Json::object()), fail("Маніфест не закріплює інсталятор NeoForge 21.1.999 (SHA-256)"));
  EXPECT_EQ(install({{"loaderInstaller", {{"sha256", ""}, {"url", api.base_url() + installer_target}}}}),
            fail("Маніфест не закріплює інсталятор NeoForge 21.1.999 (SHA-256)"));
  EXPECT_EQ(api.request_count(), 0u);
}

// A NeoForge build without "loaderVersion" asks for the empty version: no built-in pin names it,
// so only a manifest that pins the installer's digest and address installs it.
TEST_F(NeoForgeTest, EmptyVersionInstallsOnlyFromTheManifestsPinnedInstaller) {
  const std::string digest = serve_installer();
  const std::string url = api.base_url() + installer_target;
  const Json unpinned[] = {Json::object(), {{"loaderInstaller", {{"url", url}}}}};
  // The expected text has two spaces in a row because the empty version stands between them.
  for (const auto& manifest : unpinned)
    EXPECT_EQ(install(manifest, ""), fail("Маніфест не закріплює інсталятор NeoForge  (SHA-256)")) << manifest;
  EXPECT_EQ(api.request_count(), 0u);

  auto result = install({{"loaderInstaller", {{"sha256", digest}, {"url", url}}}}, "");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->game_jar, home / "versions/neoforge-21.1.999/neoforge-21.1.999.jar");
  EXPECT_EQ(api.count("GET", installer_target), 1u);
  // The installer is stored by the requested version, here empty, which leaves
  // "neoforge--installer.jar"; the game folder above is named by the description's id.
  EXPECT_TRUE(fs::is_regular_file(home / "libraries/net/neoforged/neoforge/neoforge--installer.jar"));
}

TEST_F(NeoForgeTest, BuiltInPinIsCheckedAgainstTheDownloadedInstaller) {
  EXPECT_EQ(pinned_installer_sha256("21.1.249"), "d88b448eab73cd65bdf1720844a4828262de30a15fc71bd04dd81acc61c5399a");
  EXPECT_EQ(pinned_installer_sha256("21.1.250"), std::nullopt);
  // Called for the installer.jar it leaves in scratch, whose bytes are then offered as version
  // 21.1.248 and cannot match that version's built-in digest.
  serve_installer();
  api.reply("GET", "/cdn/launcher/libraries/net/neoforged/neoforge/21.1.248/neoforge-21.1.248-installer.jar",
            test::FakeReply::text(200, read_file(scratch / "installer.jar")));
  auto result = install(Json::object(), "21.1.248");
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error(), HasSubstr("хеш не збігається"));
  EXPECT_FALSE(fs::exists(home / "libraries/net/neoforged/neoforge/21.1.248/neoforge-21.1.248-installer.jar"));
}

TEST_F(NeoForgeTest, InstallerAddressMustBeOurs) {
  const std::string digest = serve_installer();
  const std::string modsite = "https://cdn.modrinth.com/neoforge-installer.jar";
  // The second text is asked from resolve_download_url itself, so the test holds whatever wording
  // that refusal has.
  const std::pair<std::string, std::string> cases[] = {
      {"https://libraries.minecraft.net/neoforge-installer.jar", "NeoForge дозволено брати лише з нашого API"},
      {modsite, resolve_download_url(modsite, api.base_url()).error()},
  };
  for (const auto& [url, text] : cases)
    EXPECT_EQ(install({{"loaderInstaller", {{"sha256", digest}, {"url", url}}}}), fail(text)) << url;
  EXPECT_EQ(api.request_count(), 0u);

  ASSERT_TRUE(
      install({{"loaderInstaller", {{"sha256", " " + digest + " "}, {"url", api.base_url() + installer_target}}}}));
}

TEST_F(NeoForgeTest, BrokenInstallersStopWithTheirTexts) {
  const fs::path file = home / "libraries/net/neoforged/neoforge/21.1.999/neoforge-21.1.999-installer.jar";
  // The digest matches the served bytes, so the install gets past that check and fails on the
  // archive's content.
  std::string digest = serve_installer({{"install_profile.json", "{}"}});
  EXPECT_EQ(install(pinned(digest)), fail("У " + file.string() + " немає version.json"));

  digest = serve_installer({{"version.json", "{}"}});
  EXPECT_EQ(install(pinned(digest)), fail("У " + file.string() + " немає install_profile.json"));

  digest = serve_installer({{"version.json", "{\"id\": "}, {"install_profile.json", "{}"}});
  EXPECT_EQ(install(pinned(digest)), fail(read_json("{\"id\": ").error()));

  // Well-formed JSON apart from its depth of over 100000 levels against a limit of 256; it must
  // end in an error text and not exhaust the stack.
  const std::string nested = std::string(100000, '[') + std::string(100000, ']');
  digest =
      serve_installer({{"version.json", R"({"id":"neoforge-x","x":)" + nested + "}"}, {"install_profile.json", "{}"}});
  EXPECT_EQ(install(pinned(digest)), fail("JSON nested deeper than 256 levels"));
}

TEST_F(NeoForgeTest, UnsafeVersionIdAndLibraryPathsAreRefused) {
  // The digest is well formed, so it is the version that stops the install, before it becomes part
  // of an address or a path.
  EXPECT_EQ(install(pinned(std::string(64, 'a')), "../x"), fail("Небезпечний шлях у маніфесті: ../x"));
  EXPECT_EQ(api.request_count(), 0u);

  description["id"] = "../../evil";
  EXPECT_EQ(install(pinned(serve_installer())), fail("Небезпечний шлях у маніфесті: ../../evil"));
  EXPECT_FALSE(fs::exists(home / "evil"));

  // A good id again, so that the library path is what gets refused.
  description["id"] = "neoforge-x";
  description["libraries"].push_back(artifact_library("com.example:bad:1", "../../outside.jar", "bad"));
  EXPECT_EQ(install(pinned(serve_installer())), fail("Небезпечний шлях у маніфесті: ../../outside.jar"));
}

// The flag is set before the install starts, which must notice it before the version folder is
// made.
TEST_F(NeoForgeTest, CancelStopsTheInstall) {
  const std::string digest = serve_installer();
  cancel = true;
  EXPECT_EQ(install(pinned(digest)), fail("Скасовано"));
  EXPECT_FALSE(fs::exists(home / "versions/neoforge-21.1.999"));
}

}  // namespace
}  // namespace quorvane
