// Library rules, digest choice, library pins and library download items.
#include <gtest/gtest.h>

#include "install/library_items.hpp"
#include "support/temp_dir.hpp"
#include "util/paths.hpp"

namespace quorvane {
namespace {

using nlohmann::json;

// One row of the table below. The name becomes part of the gtest test name, so it must be unique
// and made of letters, digits and underscores.
struct RulesCase {
  const char* name;
  json rules;
  bool expected;
};

// Names the case in test listings (the default would dump its bytes, addresses included).
void PrintTo(const RulesCase& c, std::ostream* os) { *os << c.name; }

class RulesAllow : public ::testing::TestWithParam<RulesCase> {};

TEST_P(RulesAllow, AdmitsOnThisPlatformOnly) { EXPECT_EQ(rules_allow(&GetParam().rules), GetParam().expected); }

// A rule without conditions applies everywhere; rows put it first to show what a later rule does
// to an answer that is already true.
const json kAllow = {{"action", "allow"}};
const json kOtherOs = {{"name", "osx"}};

// For an array the answer starts as refused and the last rule that applies decides it. In
// disallow_here the second rule matches linux and turns true into false; with osx it is skipped
// and true stays. An element that is no object refuses. An os name of the wrong type does not
// restrict its rule, but a feature value other than false, even the text "false", keeps the rule
// from applying. The lists use json::array because nlohmann may read a bare braced list as an
// object.
INSTANTIATE_TEST_SUITE_P(
    Cases, RulesAllow,
    ::testing::Values(
        RulesCase{"not_an_array", json::object(), true}, RulesCase{"empty_array", json::array(), false},
        RulesCase{"allow_alone", json::array({kAllow}), true},
        RulesCase{"disallow_elsewhere_does_not_apply",
                  json::array({kAllow, {{"action", "disallow"}, {"os", kOtherOs}}}), true},
        RulesCase{"disallow_here", json::array({kAllow, {{"action", "disallow"}, {"os", {{"name", "linux"}}}}}), false},
        RulesCase{"allow_other_os", json::array({{{"action", "allow"}, {"os", kOtherOs}}}), false},
        RulesCase{"allow_this_os", json::array({{{"action", "allow"}, {"os", {{"name", "linux"}}}}}), true},
        RulesCase{"os_name_is_case_sensitive", json::array({{{"action", "allow"}, {"os", {{"name", "Linux"}}}}}),
                  false},
        RulesCase{"os_version_only", json::array({{{"action", "allow"}, {"os", {{"version", "^10\\."}}}}}), true},
        RulesCase{"os_not_an_object", json::array({{{"action", "allow"}, {"os", "osx"}}}), true},
        RulesCase{"os_name_not_a_text", json::array({{{"action", "allow"}, {"os", {{"name", 3}}}}}), true},
        RulesCase{"other_arch", json::array({{{"action", "allow"}, {"os", {{"name", "linux"}, {"arch", "x86"}}}}}),
                  false},
        RulesCase{"this_arch", json::array({{{"action", "allow"}, {"os", {{"arch", "x86_64"}}}}}), true},
        RulesCase{"feature_true", json::array({{{"action", "allow"}, {"features", {{"is_demo_user", true}}}}}), false},
        RulesCase{"features_empty", json::array({{{"action", "allow"}, {"features", json::object()}}}), true},
        RulesCase{"feature_false", json::array({{{"action", "allow"}, {"features", {{"has_quick_play", false}}}}}),
                  true},
        RulesCase{"feature_text", json::array({{{"action", "allow"}, {"features", {{"x", "false"}}}}}), false},
        RulesCase{"features_not_an_object", json::array({{{"action", "allow"}, {"features", true}}}), true},
        RulesCase{"skipped_feature_keeps_answer",
                  json::array({kAllow, {{"action", "disallow"}, {"features", {{"x", true}}}}}), true},
        RulesCase{"non_object_element", json::array({kAllow, 5}), false},
        RulesCase{"action_not_allow", json::array({{{"action", "Allow"}}}), false},
        RulesCase{"action_missing", json::array({json::object()}), false}),
    [](const auto& info) { return std::string(info.param.name); });

// A null pointer means there are no rules and admits, unlike an empty array, where nothing ever
// allows.
TEST(RulesAllowAbsent, NoRulesAdmit) { EXPECT_TRUE(rules_allow(nullptr)); }

constexpr const char* kSha1 = "0123456789abcdef0123456789ABCDEF01234567";
constexpr const char* kSha256 = "ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef0123456789";

// A digest counts when it has the exact length of its kind and nothing but hex digits, and it
// comes back in lowercase. In case 1 the added space makes 65 characters, so the SHA-1 is taken.
// Case 3 has 63 characters and no SHA-1 to fall back on. Case 4 has the right 64 but starts with
// "zz", and its SHA-1 has 41 characters. Case 5 has 40, the last one a "g".
TEST(PickHash, PrefersValidSha256ThenSha1WithoutTrimming) {
  const std::string sha1_lower = "0123456789abcdef0123456789abcdef01234567";
  const std::string sha256_lower = "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789";
  struct Case {
    std::optional<std::string> sha256, sha1;
    std::optional<ExpectedHash> expected;
  };
  const std::vector<Case> cases = {
      {kSha256, kSha1, ExpectedHash{sha256_lower, HashKind::Sha256}},
      {std::string(kSha256) + " ", kSha1, ExpectedHash{sha1_lower, HashKind::Sha1}},
      {std::nullopt, kSha1, ExpectedHash{sha1_lower, HashKind::Sha1}},
      {std::string(kSha256).substr(1), std::nullopt, std::nullopt},
      {"zz" + std::string(kSha256).substr(2), " " + std::string(kSha1), std::nullopt},
      {std::nullopt, std::string(kSha1).substr(1) + "g", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  // Answers a view into the caller's string, so text is taken by reference: a by-value parameter
  // would be destroyed before the view is read.
  auto view = [](const std::optional<std::string>& text) -> std::optional<std::string_view> {
    if (!text) return std::nullopt;
    return *text;
  };
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(pick_hash(view(cases[i].sha256), view(cases[i].sha1)), cases[i].expected) << "case " << i;
}

// Six entries give two pins. The key is the path without "libraries/", and a later entry for the
// same path replaces the earlier one. b.jar is dropped for its unusable digest, and
// "Libraries/d.jar" is skipped because the prefix is matched with its case.
TEST(PinnedPackLibraries, ReadsLibraryEntriesWithDigests) {
  const json manifest = {
      {"files", json::array({
                    {{"path", "libraries/a/a.jar"}, {"sha1", kSha1}, {"url", "https://cdn.quorvane.net/old.jar"}},
                    {{"path", "libraries/a/a.jar"},
                     {"sha256", kSha256},
                     {"downloadUrl", "https://cdn.quorvane.net/new.jar"},
                     {"url", "https://cdn.quorvane.net/ignored.jar"}},
                    {{"path", "libraries/b/b.jar"}, {"sha1", "short"}},
                    {{"path", "libraries/c/c.jar"}, {"sha1", kSha1}},
                    {{"path", "mods/m.jar"}, {"sha1", kSha1}},
                    {{"path", "Libraries/d.jar"}, {"sha1", kSha1}},
                })}};
  const LibraryPins pins = pinned_pack_libraries(manifest);
  ASSERT_EQ(pins.size(), 2u);
  EXPECT_EQ(pins.at("a/a.jar").url, "https://cdn.quorvane.net/new.jar");
  EXPECT_EQ(pins.at("a/a.jar").hash.kind, HashKind::Sha256);
  // An entry with a digest but no address is still kept, so an empty url has to be expected in a
  // pin.
  EXPECT_EQ(pins.at("c/c.jar").url, "");
}

// library_item: each case is a task's fields or the exact error text.
class LibraryItem : public ::testing::Test {
 protected:
  // Declared before home_env, whose initializer reads its path; destruction runs in reverse, so
  // the directory object outlives that override.
  test::TempDir home;
  test::ScopedEnv home_env{"QUORVANE_HOME", home.path().string()};
  // Cleared so that a value in the developer's environment cannot change the content host the
  // expected addresses spell out.
  test::ScopedEnv cdn_env{"QUORVANE_CDN", std::nullopt};
  const std::string api = "https://quorvane.net";

  // The result has two layers: a failure carries the error text, while a success may still hold no
  // task. Tests check the outer layer before they open the inner one.
  Result<std::optional<DownloadTask>> item(std::string_view name, const json& artifact, const LibraryPins& pins = {}) {
    return library_item(api, name, artifact, pins);
  }
};

const std::string kSha1Lower = "0123456789abcdef0123456789abcdef01234567";

TEST_F(LibraryItem, VendorLibraryOnlyFromVendorHostsOverHttps) {
  // The spaces around the digest are deliberate. pick_hash refuses such a text, so library_item
  // has to trim it before the digest is chosen.
  const json artifact = {{"path", "com/mojang/brigadier/1/brigadier-1.jar"},
                         {"url", "https://libraries.minecraft.net/com/mojang/brigadier/1/brigadier-1.jar"},
                         {"sha1", std::string(" ") + kSha1 + " "},
                         {"size", 42}};
  auto task = item("com.mojang:brigadier:1", artifact);
  ASSERT_TRUE(task) << task.error();
  ASSERT_TRUE(*task);
  EXPECT_EQ((*task)->url, artifact["url"].get<std::string>());
  EXPECT_EQ((*task)->dest, home.path() / "libraries/com/mojang/brigadier/1/brigadier-1.jar");
  EXPECT_EQ((*task)->hash, (ExpectedHash{kSha1Lower, HashKind::Sha1}));
  EXPECT_EQ((*task)->size, 42u);
  EXPECT_TRUE((*task)->official);
  EXPECT_FALSE((*task)->local_source);
}

// The artifact's own address is on a vendor host, yet it must not be used, because the group is
// not the vendor's. Without a pin the address is built from the content host,
// "/launcher/libraries/" and the path, while the digest stays the artifact's.
TEST_F(LibraryItem, OtherLibrariesFromPinOrMirrorNeverFromTheirUrl) {
  const json artifact = {{"path", "org/lib/1/lib-1.jar"},
                         {"url", "https://libraries.minecraft.net/org/lib/1/lib-1.jar"},
                         {"sha1", kSha1},
                         {"size", 7}};
  auto mirrored = item("org:lib:1", artifact);
  ASSERT_TRUE(mirrored && *mirrored) << mirrored.error();
  EXPECT_EQ((*mirrored)->url, "https://cdn.quorvane.net/launcher/libraries/org/lib/1/lib-1.jar");
  EXPECT_EQ((*mirrored)->hash, (ExpectedHash{kSha1Lower, HashKind::Sha1}));
  EXPECT_FALSE((*mirrored)->official);

  const LibraryPins pins = {
      {"org/lib/1/lib-1.jar", {"https://cdn.quorvane.net/pinned/lib.jar", {std::string(64, 'a'), HashKind::Sha256}}}};
  auto pinned = item("org:lib:1", artifact, pins);
  ASSERT_TRUE(pinned && *pinned) << pinned.error();
  EXPECT_EQ((*pinned)->url, "https://cdn.quorvane.net/pinned/lib.jar");
  EXPECT_EQ((*pinned)->hash, (ExpectedHash{std::string(64, 'a'), HashKind::Sha256}));
  // The pin replaces address and digest but gives no size, so 7 still comes from the artifact.
  EXPECT_EQ((*pinned)->size, 7u);

  // A relative pin address is taken relative to the API base.
  const LibraryPins relative = {{"org/lib/1/lib-1.jar", {"files/lib.jar", {kSha1Lower, HashKind::Sha1}}}};
  auto from_api = item("org:lib:1", artifact, relative);
  ASSERT_TRUE(from_api && *from_api) << from_api.error();
  EXPECT_EQ((*from_api)->url, "https://quorvane.net/api/files/lib.jar");
}

// A missing, empty or non-text path is a success without a task, not an error.
TEST_F(LibraryItem, NoPathGivesNoItem) {
  for (const json& artifact : {json{{"url", "x"}}, json{{"path", ""}}, json{{"path", 3}}}) {
    auto result = item("org:lib:1", artifact);
    ASSERT_TRUE(result) << result.error();
    EXPECT_FALSE(*result);
  }
}

// The rows also show which check speaks first. Plain http is refused for its source although the
// host is the vendor's. com.mojangx counts as an ordinary library, so its address does not matter
// and the missing digest is what stops it. The unsafe paths are refused although their digests are
// valid.
TEST_F(LibraryItem, ErrorTexts) {
  // This pin has a valid digest but no address. Its row expects the missing-digest error, so such
  // a pin does not lend its digest to the artifact.
  const LibraryPins pin_without_url = {{"p/a.jar", {"", {std::string(64, 'a'), HashKind::Sha256}}}};
  const LibraryPins pin_to_vendor = {
      {"p/a.jar", {"https://libraries.minecraft.net/p/a.jar", {kSha1Lower, HashKind::Sha1}}}};
  struct Case {
    const char* name;
    json artifact;
    LibraryPins pins;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"com.mojang:x:1", {{"path", "p/a.jar"}, {"sha1", kSha1}}, {}, "Немає адреси для com.mojang:x:1"},
      {"com.mojang:x:1",
       {{"path", "p/a.jar"}, {"url", "https://cdn.quorvane.net/p/a.jar"}, {"sha1", kSha1}},
       {},
       "Бібліотека Mojang com.mojang:x:1 має бути з офіційного сервера Mojang"},
      {"com.mojang:x:1",
       {{"path", "p/a.jar"}, {"url", "http://libraries.minecraft.net/p/a.jar"}, {"sha1", kSha1}},
       {},
       "Відхилено адресу з невідомого джерела: libraries.minecraft.net"},
      {"com.mojang:x:1",
       {{"path", "p/a.jar"}, {"url", "https://libraries.minecraft.net/p/a.jar"}},
       {},
       "Немає хешу для com.mojang:x:1"},
      // Not the vendor's group: the colon must follow directly.
      {"com.mojangx:x:1",
       {{"path", "p/a.jar"}, {"url", "https://libraries.minecraft.net/p/a.jar"}},
       {},
       "Немає хешу для com.mojangx:x:1"},
      {"", {{"path", "p/a.jar"}}, pin_without_url, "Немає хешу для "},
      {"org:x:1",
       {{"path", "p/a.jar"}, {"sha1", kSha1}},
       pin_to_vendor,
       "Бібліотеку org:x:1 дозволено брати лише з нашого API"},
      {"org:x:1", {{"path", "../evil.jar"}, {"sha1", kSha1}}, {}, "Небезпечний шлях у маніфесті: ../evil.jar"},
      {"org:x:1", {{"path", "C:/evil.jar"}, {"sha1", kSha1}}, {}, "Небезпечний шлях у маніфесті: C:/evil.jar"},
  };
  for (const auto& c : cases) {
    auto result = item(c.name, c.artifact, c.pins);
    ASSERT_FALSE(result) << c.name << " " << c.artifact.dump();
    EXPECT_EQ(result.error(), c.expected) << c.artifact.dump();
  }
}

}  // namespace
}  // namespace quorvane
