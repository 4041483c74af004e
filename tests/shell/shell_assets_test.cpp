// The embedded asset table: every file of the page's folder, unpacked byte for byte; the lookup
// with its fallbacks; media types; the policy the window serves with HTML.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include <zlib.h>

#include "lib/run_assets.hpp"
#include "lib/run_config.hpp"
#include "support/temp_dir.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// The folder and the table are each gathered into a set of keys and compared at the end, so a page
// file left out of the table fails as surely as a key whose file is gone.
TEST(EmbeddedAssets, EveryPageFileUnpacksByteEqual) {
  std::set<std::string> files;
  // Only a file's own name is tested for the leading dot; an ordinary file inside a dotted folder
  // still counts.
  for (const auto& entry : fs::recursive_directory_iterator(QUORVANE_UI_DIR))
    if (entry.is_regular_file() && entry.path().filename().string().front() != '.')
      files.insert("/" + fs::relative(entry.path(), QUORVANE_UI_DIR).generic_string());
  std::set<std::string> keys;
  for (const EmbeddedAsset& asset : embedded_assets()) {
    keys.insert(std::string(asset.key));
    auto bytes = unpack_asset(asset);
    ASSERT_TRUE(bytes) << asset.key;
    // The key's leading slash is dropped because joining a path with an absolute one would discard
    // the folder.
    EXPECT_EQ(*bytes, test::read_file(fs::path(QUORVANE_UI_DIR) / std::string(asset.key).substr(1))) << asset.key;
  }
  EXPECT_EQ(keys, files);
  // Two empty sets would also compare equal; this rules that out.
  EXPECT_TRUE(keys.contains("/index.html"));
}

// A small table of its own, so the fallback order is seen apart from what the page holds.
const std::string_view kPage = "<p>page</p>";
// The caller owns the packed strings and must keep them as long as the table, whose entries are
// built from them.
std::vector<EmbeddedAsset> fixture_table(std::vector<std::string>& packed) {
  const std::vector<std::pair<std::string_view, std::string_view>> files = {{"/index.html", kPage},
                                                                            {"/about.html", "<p>about</p>"},
                                                                            {"/docs/index.html", "<p>docs</p>"},
                                                                            {"/art/logo.webp", "RIFF"},
                                                                            {"/background.jpg", "JFIF"}};
  std::vector<EmbeddedAsset> table;
  // With room for all of them reserved, push_back never reallocates, so the strings already packed
  // keep their addresses.
  packed.reserve(files.size());
  for (const auto& [key, data] : files) {
    // The length starts as zlib's worst case and compress2 overwrites it with the size really
    // used, to which the string is then cut.
    uLongf length = compressBound(data.size());
    std::string out(length, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(data.data()), data.size(),
              9);
    out.resize(length);
    packed.push_back(out);
    table.push_back({key, packed.back(), data.size()});
  }
  return table;
}

TEST(EmbeddedAssets, LookupOrderAndFallbackToThePage) {
  std::vector<std::string> packed;
  const auto table = fixture_table(packed);
  // Escapes are decoded before the lookup: %6C is "l", so that path finds the logo, while %2e%2e
  // becomes ".." and, matching no key, gets the page.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index", "/index.html"},
      {"/about", "/about.html"},
      {"/about/", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/art/logo.webp", "/art/logo.webp"},
      {"/art/%6Cogo.webp", "/art/logo.webp"},
      {"/background.jpg", "/background.jpg"},
      {"/nothing/here.png", "/index.html"},
      {"/%2e%2e/%2e%2e/etc/passwd", "/index.html"},
      {"/../index.html", "/index.html"},
  };
  for (const auto& [path, key] : cases) {
    auto served = serve_asset(table, path);
    ASSERT_TRUE(served) << path;
    EXPECT_EQ(served->key, key) << path;
  }
  EXPECT_EQ(serve_asset(table, "/missing")->bytes, kPage);
  // Leaving out the first entry, "/index.html", takes away the last fallback, so an unknown path
  // resolves to nothing; the page must stay first in the fixture.
  EXPECT_FALSE(resolve_asset_key(std::span<const EmbeddedAsset>(table).subspan(1), "/missing"));
}

TEST(EmbeddedAssets, MediaTypesAndPolicy) {
  // "/x.PNG" shows that the extension's case does not matter, "/x.bin" what an unlisted extension
  // gets.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/index.html", "text/html"},      {"/brand.js", "text/javascript"}, {"/art/logo.webp", "image/webp"},
      {"/background.jpg", "image/jpeg"}, {"/x.PNG", "image/png"},          {"/x.bin", "application/octet-stream"},
  };
  for (const auto& [key, type] : cases) EXPECT_EQ(media_type_for(key), type) << key;
  // The policy is compared as a whole, so a change to any directive has to be made here too.
  EXPECT_EQ(kContentSecurityPolicy,
            "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
            "script-src 'self' 'unsafe-inline'; connect-src 'self'");
  EXPECT_TRUE(serve_asset(embedded_assets(), "/")->is_html());
  EXPECT_FALSE(serve_asset(embedded_assets(), "/brand.js")->is_html());
}

}  // namespace
}  // namespace quorvane
