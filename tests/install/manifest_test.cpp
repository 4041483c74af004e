// Build manifest readers and the loader a launch installs.
#include <gtest/gtest.h>

#include "install/pack_manifest.hpp"

namespace quorvane {
namespace {

using nlohmann::json;

// One manifest with the loader it must lead to. selection is the second argument of
// effective_loader; it decides whether "clientLoader" is looked at.
struct LoaderCase {
  const char* name;
  json manifest;
  bool selection;
  LoaderChoice expected;
};

// Names the case in test listings (the default would dump its bytes, addresses included).
void PrintTo(const LoaderCase& c, std::ostream* os) { *os << c.name; }

class EffectiveLoader : public ::testing::TestWithParam<LoaderCase> {};

TEST_P(EffectiveLoader, PicksLoaderAndVersion) {
  EXPECT_EQ(effective_loader(GetParam().manifest, GetParam().selection), GetParam().expected);
}

const json kClientNeoForge = {{"loader", "NeoForge"}, {"version", "21.1.265"}};
// One entry that counts as a required mod jar: the path starts with "mods/" and ends in ".jar",
// both in lowercase, and nothing marks it optional.
const json kRequiredJar = json::array({{{"path", "mods/sodium.jar"}}});

// The rows fix an order of precedence. A required mod jar together with a "loaderVersion" makes a
// vanilla manifest NeoForge. Failing that, "clientLoader" is taken when selection is true, the
// manifest's own loader is vanilla and the client version is a non-empty text. Otherwise the
// manifest's own loader stands, in lowercase. So required_jars_win_over_client_loader gives
// 21.1.249 and not 21.1.265, and required_jar_without_version stays vanilla. A version next to
// vanilla is kept, as "9" shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, EffectiveLoader,
    ::testing::Values(
        LoaderCase{"absent_loader", json::object(), false, {"vanilla", ""}},
        LoaderCase{"empty_loader", {{"loader", ""}}, false, {"vanilla", ""}},
        LoaderCase{"not_an_object", json::array({1, 2}), true, {"vanilla", ""}},
        LoaderCase{
            "loader_any_case", {{"loader", "NeoForge"}, {"loaderVersion", "21.1.1"}}, false, {"neoforge", "21.1.1"}},
        LoaderCase{"unicode_upper_case", {{"loader", "ФАБРИК"}}, false, {"фабрик", ""}},
        LoaderCase{"required_jar_with_version",
                   {{"loader", "vanilla"}, {"loaderVersion", "21.1.249"}, {"files", kRequiredJar}},
                   false,
                   {"neoforge", "21.1.249"}},
        LoaderCase{"required_jar_without_version", {{"files", kRequiredJar}}, true, {"vanilla", ""}},
        LoaderCase{"jars_that_do_not_count",
                   {{"loaderVersion", "21.1.249"},
                    {"files", json::array({{{"path", "mods/a.jar"}, {"optional", true}},
                                           {{"path", "Mods/a.jar"}},
                                           {{"path", "mods/a.JAR"}},
                                           {{"path", "mods/readme.txt"}},
                                           "mods/b.jar"})}},
                   false,
                   {"vanilla", "21.1.249"}},
        LoaderCase{"optional_false_still_required",
                   {{"loaderVersion", "2"}, {"files", json::array({{{"path", "mods/x.jar"}, {"optional", false}}})}},
                   false,
                   {"neoforge", "2"}},
        LoaderCase{"client_loader_without_selection",
                   {{"loaderVersion", "9"}, {"clientLoader", kClientNeoForge}},
                   false,
                   {"vanilla", "9"}},
        LoaderCase{"client_loader_with_selection", {{"clientLoader", kClientNeoForge}}, true, {"neoforge", "21.1.265"}},
        LoaderCase{"client_loader_empty_version",
                   {{"clientLoader", {{"loader", "neoforge"}, {"version", ""}}}},
                   true,
                   {"vanilla", ""}},
        LoaderCase{"client_loader_number_version",
                   {{"clientLoader", {{"loader", "neoforge"}, {"version", 21}}}},
                   true,
                   {"vanilla", ""}},
        LoaderCase{"client_loader_ignored_for_other_loader",
                   {{"loader", "neoforge"}, {"loaderVersion", "1"}, {"clientLoader", kClientNeoForge}},
                   true,
                   {"neoforge", "1"}},
        LoaderCase{"required_jars_win_over_client_loader",
                   {{"loaderVersion", "21.1.249"}, {"files", kRequiredJar}, {"clientLoader", kClientNeoForge}},
                   true,
                   {"neoforge", "21.1.249"}},
        LoaderCase{"client_fabric_refused_later",
                   {{"clientLoader", {{"loader", "Fabric"}, {"version", "0.16"}}}},
                   true,
                   {"fabric", "0.16"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The value must be a text of decimal digits, with at most one leading plus, that fits 32 unsigned
// bits; anything else gives the default 21. 4294967295 is the largest that fits, so 4294967296
// falls back instead of wrapping to 0. The JSON number 17 is refused as well, since it is not a
// text.
TEST(ManifestReaders, JavaVersionOnlyFromUnsignedText) {
  const std::vector<std::pair<json, std::uint32_t>> cases = {{"17", 17},
                                                             {"+17", 17},
                                                             {"17.0", 21},
                                                             {17, 21},
                                                             {"", 21},
                                                             {"abc", 21},
                                                             {"4294967295", 4294967295u},
                                                             {"4294967296", 21},
                                                             {"-1", 21},
                                                             {"+", 21},
                                                             {"++17", 21},
                                                             {" 17", 21},
                                                             {nullptr, 21}};
  for (const auto& [value, expected] : cases)
    EXPECT_EQ(manifest_java_version({{"javaVersion", value}}), expected) << value.dump();
  EXPECT_EQ(manifest_java_version(json::object()), 21u);
}

// A size has to be a non-negative whole JSON number: -1, 1.5 and the text "10" give no size rather
// than a converted or rounded one.
TEST(ManifestReaders, FileSizePrefersFileSizeAndSizeOnlyWhenAbsent) {
  EXPECT_EQ(file_entry_size({{"fileSize", 10}, {"size", 20}}), 10u);
  EXPECT_EQ(file_entry_size({{"size", 20}}), 20u);
  // A present but unusable "fileSize" does not fall back to "size".
  EXPECT_EQ(file_entry_size({{"fileSize", -1}, {"size", 20}}), std::nullopt);
  EXPECT_EQ(file_entry_size({{"fileSize", 1.5}}), std::nullopt);
  EXPECT_EQ(file_entry_size({{"fileSize", "10"}}), std::nullopt);
  // Optional mods have a reader of their own, which does not look at "size" as file_entry_size
  // does.
  EXPECT_EQ(optional_mod_size({{"size", 20}}), std::nullopt);
}

TEST(ManifestReaders, GameVersionAndPin) {
  EXPECT_EQ(manifest_game_version({{"minecraft", "1.21.1"}}), "1.21.1");
  EXPECT_EQ(manifest_game_version({{"minecraftVersion", "1.21.4"}, {"minecraft", "1.21.1"}}), "1.21.4");
  // An empty "minecraftVersion" counts as missing, so the older answer from "minecraft" is used.
  EXPECT_EQ(manifest_game_version({{"minecraftVersion", ""}, {"minecraft", "1.21.1"}}), "1.21.1");
  // "minecraft" has two forms: a text is the game version, an object is the pin of the version
  // document and names no version.
  EXPECT_EQ(manifest_game_version({{"minecraft", {{"versionJsonUrl", "u"}, {"versionJsonSha1", "s"}}}}), std::nullopt);

  auto pin = manifest_version_json_pin({{"minecraft", {{"versionJsonUrl", "u"}, {"versionJsonSha1", "S"}}}});
  ASSERT_TRUE(pin);
  EXPECT_EQ(pin->url, "u");
  // The digest comes back as written, its upper case kept and its form unchecked, so whoever
  // compares it must deal with both.
  EXPECT_EQ(pin->sha1, "S");
  // The pin needs both members; an address without a digest would leave the document unverifiable.
  EXPECT_FALSE(manifest_version_json_pin({{"minecraft", {{"versionJsonUrl", "u"}, {"versionJsonSha1", ""}}}}));
  EXPECT_FALSE(manifest_version_json_pin({{"minecraft", "1.21.1"}}));
}

// The list readers answer an empty list for a wrong type, so a caller can loop over the result
// without checking the type first.
TEST(ManifestReaders, MistypedAndEmptyValuesCountAsAbsent) {
  const json manifest = {{"files", {{"path", "x"}}},  // an object, not an array
                         {"optionalMods", "none"},
                         {"installDirName", ""},
                         {"slug", 5},
                         {"buildId", "b1"},
                         {"loaderInstaller", {{"sha256", ""}, {"url", "https://cdn.quorvane.net/i.jar"}}},
                         {"java", {{"windows-x64", {{"url", "w"}}}, {"linux-x64", "anything"}}}};
  EXPECT_TRUE(manifest_files(manifest).empty());
  EXPECT_TRUE(manifest_optional_mods(manifest).empty());
  EXPECT_EQ(manifest_install_dir_name(manifest), std::nullopt);
  EXPECT_EQ(manifest_slug(manifest), std::nullopt);
  EXPECT_EQ(manifest_build_id(manifest), "b1");
  // The two members are read apart from each other: the empty digest is dropped while the address
  // is still reported.
  const auto installer = manifest_loader_installer(manifest);
  EXPECT_EQ(installer.sha256, std::nullopt);
  EXPECT_EQ(installer.url, "https://cdn.quorvane.net/i.jar");
  // The descriptor is this platform's member, whatever its type.
  ASSERT_NE(manifest_java_descriptor(manifest), nullptr);
  // The windows-x64 member stands first in the manifest, so this also shows that the choice goes
  // by platform and not by position.
  EXPECT_EQ(*manifest_java_descriptor(manifest), json("anything"));
  EXPECT_EQ(manifest_java_descriptor({{"java", "x"}}), nullptr);
}

// An entry may be any JSON value, so the readers must answer "absent" for a text, a null or an
// array instead of throwing.
TEST(ManifestReaders, EntryReadersOnNonObjects) {
  for (const json& entry : {json("mods/a.jar"), json(nullptr), json::array({1})}) {
    EXPECT_EQ(file_entry_path(entry), std::nullopt);
    EXPECT_FALSE(file_entry_optional(entry));
    EXPECT_EQ(file_entry_size(entry), std::nullopt);
    EXPECT_EQ(optional_mod_slug(entry), std::nullopt);
  }
  // Just the boolean true makes a file optional; the text "true" leaves it required.
  EXPECT_FALSE(file_entry_optional({{"optional", "true"}}));
  EXPECT_EQ(optional_mod_slug({{"id", "sodium"}}), "sodium");
  // "slug" goes before "id", which serves as the fallback in the line above.
  EXPECT_EQ(optional_mod_slug({{"id", "sodium"}, {"slug", "sod"}}), "sod");
}

}  // namespace
}  // namespace quorvane
