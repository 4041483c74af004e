// The server list file: exact bytes, and the game-side reading of non-ASCII names.
#include <gtest/gtest.h>

#include <sstream>

#include "lib/launch_java.hpp"
#include "lib/servers_dat.hpp"
#include "support/temp_dir.hpp"

namespace quorvane {
namespace {

// Pins the bytes made by encode_servers_dat and nbt_string_bytes, first against literals and then
// by having a Java program read the written file. hex makes raw bytes comparable and readable in
// failure messages, and it matches the form in which the reader prints names and addresses.
// read_with_java needs a java command it can start.
std::string hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // As a signed char, a byte such as 0xd0 would be negative and its shifted value would index
  // before digits.
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// What the JDK's DataInputStream.readUTF reads back from the file: one line per entry.
std::vector<std::string> read_with_java(const std::vector<ServerDatEntry>& entries) {
  test::TempDir dir;
  test::write_file(dir / "servers.dat", encode_servers_dat(entries));
  const auto classes = test::compiled_java_fixture("nbtreader");
  const auto run =
      platform::run_captured("java", {"-cp", classes.string(), "ServersDatReader", (dir / "servers.dat").string()});
  EXPECT_TRUE(run.has_value());
  EXPECT_EQ(run->status.code, 0) << run->stderr_text;
  std::vector<std::string> lines;
  std::istringstream in(run->stdout_text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(ServersDat, OneEntryFileBytes) {
  // The expected pieces carry explicit lengths because they contain zero bytes, at which a plain
  // literal conversion would stop.
  const std::string bytes = encode_servers_dat({{"Lobby1", "mc.example:25565"}});
  // 19 + 35 + 6 + 16
  const std::string expected = std::string("\x0a\x00\x00\x09\x00\x07servers\x0a\x00\x00\x00\x01", 18) +
                               std::string("\x08\x00\x04name\x00\x06Lobby1", 15) +
                               std::string("\x08\x00\x02ip\x00\x10mc.example:25565", 23) +
                               std::string(
                                   "\x01\x00\x0e"
                                   "acceptTextures\x01\x00",
                                   19) +
                               std::string("\x00", 1);
  EXPECT_EQ(hex(bytes), hex(expected));
  // An address of 15 characters instead of 16 makes the file one byte shorter than the 76 above.
  EXPECT_EQ(encode_servers_dat({{"Lobby1", "1.2.3.4:25565xx"}}).size(), 75u);
  // The value 1 of acceptTextures, then one end tag for the entry and one for the root compound.
  EXPECT_TRUE(bytes.ends_with(std::string("\x01\x00\x00", 3)));
}

TEST(ServersDat, LengthFieldsCountEncodedBytes) {
  const std::string bytes = encode_servers_dat({{"Світ", "a:1"}});
  // Four Cyrillic letters take 8 bytes, so the length field is 8, not 4.
  EXPECT_NE(bytes.find(std::string("\x00\x08", 2) + "Світ"), std::string::npos);
}

// Modified UTF-8 differs from plain UTF-8 in two ways shown here: a zero byte becomes c0 80, and
// the emoji takes two 3-byte surrogates instead of 4 bytes.
TEST(ServersDat, ModifiedUtf8Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"abc", "616263"},      {"Ї", "d087"}, {std::string("a\0b", 3), "61c08062"},
      {"😀", "eda0bdedb880"},  // U+1F600 as two surrogates
      {"a\xff", "61efbfbd"},   // a broken byte becomes U+FFFD
  };
  for (const auto& [text, encoded] : cases) EXPECT_EQ(hex(nbt_string_bytes(text)), encoded) << hex(text);
}

TEST(ServersDat, OverlongTextIsCutAtACharacterBoundary) {
  // 65,534 ASCII bytes leave room for 1 byte: the emoji (6 encoded bytes) is left out whole.
  const std::string text = std::string(65534, 'a') + "😀" + "b";
  // The final "b" would fit in the free byte, but nothing after the first character that does not
  // fit is kept.
  EXPECT_EQ(nbt_string_bytes(text), std::string(65534, 'a'));
  const std::string cyrillic = std::string(65533, 'a') + "ЇЇ";
  // 65,533 + 2 fills the limit exactly with the first letter; the second is dropped.
  EXPECT_EQ(nbt_string_bytes(cyrillic).size(), 65535u);
  EXPECT_EQ(nbt_string_bytes(std::string(70000, 'x')).size(), kNbtStringLimit);
}

TEST(ServersDat, GameReaderReadsNamesBack) {
  const std::vector<ServerDatEntry> entries = {
      {"Виживання", "survival.quorvane.net:25565"},
      {"Creative 😀 ✨", "127.0.0.1:25566"},
      {std::string(65534, 'n') + "😀", "x:1"},
  };
  const auto lines = read_with_java(entries);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], hex("Виживання") + "\t" + hex("survival.quorvane.net:25565") + "\t1");
  EXPECT_EQ(lines[1], hex("Creative 😀 ✨") + "\t" + hex("127.0.0.1:25566") + "\t1");
  EXPECT_EQ(lines[2], hex(std::string(65534, 'n')) + "\t" + hex("x:1") + "\t1");
}

}  // namespace
}  // namespace quorvane
