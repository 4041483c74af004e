// The page's pictures: every art slug of the brand script has its icon and cover, with the sizes the page lays out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Checks the page's picture files on disk without an image library. brand_art_slugs takes the slug
// list from brand.js, and the tests derive the icon and cover names from it. webp_size and
// jpeg_size read dimensions from header bytes through le and byte_at, and give nullopt for data
// they do not recognise. The last test compares the whole art folder with the derived names, so
// adding or removing a picture without changing the list fails.
const fs::path kUi = fs::path(QUORVANE_PAGE_UI_DIR);

// A file that cannot be opened yields an empty string, which the size readers reject as too short.
std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

unsigned byte_at(const std::string& data, std::size_t i) { return static_cast<unsigned char>(data.at(i)); }

// Little-endian, built from the highest byte down: b0 00 gives 176. More than four bytes would
// overflow the result.
unsigned le(const std::string& d, std::size_t i, int bytes) {
  unsigned v = 0;
  for (int b = bytes - 1; b >= 0; --b) v = (v << 8) | byte_at(d, i + b);
  return v;
}

using Size = std::pair<unsigned, unsigned>;

// Width and height from a WebP file's first chunk (lossy, lossless or extended).
std::optional<Size> webp_size(const std::string& d) {
  // 30 bytes cover the furthest field read below, the VP8X height in bytes 27 to 29.
  if (d.size() < 30 || d.compare(0, 4, "RIFF") != 0 || d.compare(8, 4, "WEBP") != 0) return std::nullopt;
  const std::string chunk = d.substr(12, 4);
  if (chunk == "VP8 ") return Size{le(d, 26, 2) & 0x3fff, le(d, 28, 2) & 0x3fff};
  if (chunk == "VP8L") {
    // Two 14-bit fields, each holding the size minus one: 176 is stored as 175.
    const unsigned bits = le(d, 21, 4);
    return Size{(bits & 0x3fff) + 1, ((bits >> 14) & 0x3fff) + 1};
  }
  if (chunk == "VP8X") return Size{le(d, 24, 3) + 1, le(d, 27, 3) + 1};
  return std::nullopt;
}

// Width and height from a baseline or progressive JPEG's frame header.
std::optional<Size> jpeg_size(const std::string& d) {
  if (d.size() < 4 || byte_at(d, 0) != 0xFF || byte_at(d, 1) != 0xD8) return std::nullopt;
  std::size_t i = 2;
  while (i + 9 < d.size()) {
    if (byte_at(d, i) != 0xFF) return std::nullopt;
    const unsigned marker = byte_at(d, i + 1);
    const unsigned length = (byte_at(d, i + 2) << 8) | byte_at(d, i + 3);
    if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
      // The frame header stores height before width, so the later pair is returned first.
      return Size{(byte_at(d, i + 7) << 8) | byte_at(d, i + 8), (byte_at(d, i + 5) << 8) | byte_at(d, i + 6)};
    }
    // The segment length includes its own two bytes but not the two marker bytes.
    i += 2 + length;
  }
  return std::nullopt;
}

std::vector<std::string> brand_art_slugs() {
  const std::string brand = read_all(kUi / "brand.js");
  std::smatch list;
  // Without a match the list is empty, which fails the count of five.
  if (!std::regex_search(brand, list, std::regex(R"(art:\s*Object\.freeze\(\[([^\]]*)\]\))"))) return {};
  std::vector<std::string> slugs;
  const std::string items = list[1].str();
  const std::regex quoted("'([a-z0-9-]+)'");
  for (auto it = std::sregex_iterator(items.begin(), items.end(), quoted); it != std::sregex_iterator(); ++it) {
    slugs.push_back((*it)[1].str());
  }
  return slugs;
}

TEST(PageAssets, BrandArtListHasFiveSlugsEachWithIconAndCover) {
  const auto slugs = brand_art_slugs();
  ASSERT_EQ(slugs.size(), 5u);
  for (const auto& slug : slugs) {
    SCOPED_TRACE(slug);
    const auto icon = webp_size(read_all(kUi / "art" / ("icon-" + slug + ".webp")));
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(*icon, (Size{176, 176}));
    const auto cover = webp_size(read_all(kUi / "art" / ("cover-" + slug + ".webp")));
    ASSERT_TRUE(cover.has_value());
    EXPECT_EQ(cover->first, 1120u);
    EXPECT_TRUE(cover->second == 625u || cover->second == 747u) << cover->second;
  }
}

TEST(PageAssets, LogoAndBackgroundSizes) {
  EXPECT_EQ(webp_size(read_all(kUi / "art" / "logo.webp")), (Size{256, 256}));
  EXPECT_EQ(jpeg_size(read_all(kUi / "background.jpg")), (Size{1376, 768}));
}

TEST(PageAssets, ArtFolderHoldsOnlyTheEmbeddedPictures) {
  std::vector<std::string> expected{"logo.webp"};
  for (const auto& slug : brand_art_slugs()) {
    expected.push_back("icon-" + slug + ".webp");
    expected.push_back("cover-" + slug + ".webp");
  }
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(kUi / "art")) found.push_back(entry.path().filename().string());
  // Directory iteration has no defined order, so both lists are sorted before comparison.
  std::sort(expected.begin(), expected.end());
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, expected);
}

}  // namespace
