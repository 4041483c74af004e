// The game's server list from any names and addresses: the file is the NBT the game expects,
// and every text reads back under the rules of Java's DataInputStream.readUTF as the given text
// (invalid bytes as U+FFFD), cut at a character boundary only when it would not fit 65535 bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "fuzz_support.hpp"
#include "lib/servers_dat.hpp"
#include "util/utf8.hpp"

namespace {

using namespace quorvane;

// Reads the file front to back; every mismatch ends the run.
class NbtReader {
 public:
  explicit NbtReader(std::string_view bytes) : bytes_(bytes) {}

  void expect(std::string_view wanted, std::string_view what) {
    fuzz::require(bytes_.substr(pos_, wanted.size()) == wanted, "servers.dat layout", what);
    pos_ += wanted.size();
  }
  std::uint32_t u16() {
    fuzz::require(pos_ + 2 <= bytes_.size(), "servers.dat layout", "a 16-bit length");
    const std::uint32_t value = byte(pos_) << 8 | byte(pos_ + 1);
    pos_ += 2;
    return value;
  }
  std::uint32_t u32() {
    const std::uint32_t high = u16();
    return high << 16 | u16();
  }
  std::string_view take(std::size_t count) {
    fuzz::require(pos_ + count <= bytes_.size(), "servers.dat layout", "a string's bytes");
    const auto out = bytes_.substr(pos_, count);
    pos_ += count;
    return out;
  }
  bool at_end() const { return pos_ == bytes_.size(); }

 private:
  std::uint32_t byte(std::size_t at) const { return static_cast<unsigned char>(bytes_[at]); }
  std::string_view bytes_;
  std::size_t pos_ = 0;
};

// DataInputStream.readUTF: one, two or three bytes per UTF-16 unit; anything else is refused.
std::optional<std::u16string> java_read_utf(std::string_view bytes) {
  std::u16string units;
  for (std::size_t i = 0; i < bytes.size();) {
    const unsigned char lead = static_cast<unsigned char>(bytes[i]);
    const auto follow = [&](std::size_t at) {
      return at < bytes.size() && (static_cast<unsigned char>(bytes[at]) & 0xC0) == 0x80;
    };
    const auto low6 = [&](std::size_t at) { return static_cast<char16_t>(bytes[at] & 0x3F); };
    if (lead < 0x80) {
      units += static_cast<char16_t>(lead);
      i += 1;
    } else if ((lead & 0xE0) == 0xC0 && follow(i + 1)) {
      units += static_cast<char16_t>((lead & 0x1F) << 6 | low6(i + 1));
      i += 2;
    } else if ((lead & 0xF0) == 0xE0 && follow(i + 1) && follow(i + 2)) {
      units += static_cast<char16_t>((lead & 0x0F) << 12 | low6(i + 1) << 6 | low6(i + 2));
      i += 3;
    } else {
      return std::nullopt;
    }
  }
  return units;
}

// UTF-16 of valid UTF-8, one code point at a time.
std::u16string utf16_of(std::string_view utf8) {
  std::u16string units;
  for (std::size_t pos = 0; pos < utf8.size();) {
    const Utf8Char c = decode_utf8_at(utf8, pos);
    pos += c.length;
    if (c.code_point < 0x10000) {
      units += static_cast<char16_t>(c.code_point);
    } else {
      units += static_cast<char16_t>(0xD800 + ((c.code_point - 0x10000) >> 10));
      units += static_cast<char16_t>(0xDC00 + ((c.code_point - 0x10000) & 0x3FF));
    }
  }
  return units;
}

// Modified UTF-8 bytes a unit takes.
std::size_t encoded_size(char16_t unit) { return unit != 0 && unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3; }

void check_text(NbtReader& in, std::string_view tag, const std::string& given) {
  in.expect(std::string("\x08\x00", 2) + static_cast<char>(tag.size()), "TAG_String and its name length");
  in.expect(tag, "the tag name");
  const std::string_view bytes = in.take(in.u16());
  fuzz::require(bytes.find('\0') == std::string_view::npos, "NUL is written as C0 80, never as a zero byte");
  const auto read = java_read_utf(bytes);
  fuzz::require(read.has_value(), "readUTF reads every text of servers.dat");
  const std::u16string whole = utf16_of(utf8_lossy(given));
  fuzz::require(whole.starts_with(*read), "readUTF gives the text or a beginning of it");
  if (read->size() == whole.size()) return;
  const char16_t next = whole[read->size()];
  fuzz::require(!(next >= 0xDC00 && next <= 0xDFFF), "a cut never splits a surrogate pair");
  const bool pair = next >= 0xD800 && next <= 0xDBFF;
  fuzz::require(bytes.size() + (pair ? 6 : encoded_size(next)) > kNbtStringLimit,
                "a text is cut only when its next character would not fit");
}

// A text of the input: a piece repeated up to 254 times, or, for a count of 255, often enough to
// pass the 65535-byte limit.
std::string fuzzed_text(FuzzedDataProvider& input) {
  const auto count = input.ConsumeIntegral<std::uint8_t>();
  const std::string piece = input.ConsumeRandomLengthString(64);
  const std::size_t repeats = count == 255 ? kNbtStringLimit : std::max<std::size_t>(count, 1);
  std::string text;
  for (std::size_t i = 0; i < repeats && text.size() <= kNbtStringLimit; ++i) text += piece;
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  std::vector<ServerDatEntry> entries(input.ConsumeIntegralInRange<std::size_t>(1, 4));
  for (auto& entry : entries) {
    entry.name = fuzzed_text(input);
    entry.ip = fuzzed_text(input);
  }
  const std::string file = encode_servers_dat(entries);
  NbtReader in(file);
  in.expect(std::string("\x0a\x00\x00\x09\x00\x07servers\x0a", 14), "root compound and the list header");
  fuzz::require(in.u32() == entries.size(), "the list counts the entries");
  for (const auto& entry : entries) {
    check_text(in, "name", entry.name);
    check_text(in, "ip", entry.ip);
    in.expect(std::string("\x01\x00\x0e"
                          "acceptTextures\x01\x00",
                          19),
              "acceptTextures 1 and the entry's end");
  }
  in.expect(std::string("\x00", 1), "the root's end");
  fuzz::require(in.at_end(), "nothing after the root");
  return 0;
}
