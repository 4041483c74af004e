#include "lib/servers_dat.hpp"

#include <cstdint>

#include "util/utf8.hpp"

namespace quorvane {
namespace {

constexpr char kTagEnd = 0x00;
constexpr char kTagByte = 0x01;
constexpr char kTagString = 0x08;
constexpr char kTagList = 0x09;
constexpr char kTagCompound = 0x0A;

void append_u16(std::string& out, std::size_t value) {
  out += static_cast<char>((value >> 8) & 0xFF);
  out += static_cast<char>(value & 0xFF);
}

void append_i32(std::string& out, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((bits >> shift) & 0xFF);
}

void append_unit(std::string& out, char32_t unit) {
  if (unit != 0 && unit < 0x80) {
    out += static_cast<char>(unit);
  } else if (unit < 0x800) {
    out += static_cast<char>(0xC0 | (unit >> 6));
    out += static_cast<char>(0x80 | (unit & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (unit >> 12));
    out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (unit & 0x3F));
  }
}

// The modified UTF-8 of one character given as its UTF-8 bytes.
std::string encode_character(std::string_view utf8) {
  const auto lead = static_cast<unsigned char>(utf8[0]);
  char32_t cp = utf8.size() == 1 ? lead : lead & (0xFF >> (utf8.size() + 1));
  for (std::size_t i = 1; i < utf8.size(); ++i) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3F);
  std::string out;
  if (cp >= 0x10000) {
    const char32_t offset = cp - 0x10000;
    append_unit(out, 0xD800 + (offset >> 10));
    append_unit(out, 0xDC00 + (offset & 0x3FF));
  } else {
    append_unit(out, cp);
  }
  return out;
}

std::size_t character_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

void write_tag_name(std::string& out, char tag, std::string_view name) {
  out += tag;
  append_u16(out, name.size());
  out.append(name);
}

}  // namespace

std::string nbt_string_bytes(std::string_view text) {
  const std::string valid = utf8_lossy(text);
  std::string out;
  for (std::size_t pos = 0; pos < valid.size();) {
    const std::size_t length = character_length(static_cast<unsigned char>(valid[pos]));
    const std::string encoded = encode_character(std::string_view(valid).substr(pos, length));
    if (out.size() + encoded.size() > kNbtStringLimit) break;
    out += encoded;
    pos += length;
  }
  return out;
}

void write_nbt_string(std::string& out, std::string_view tag_name, std::string_view text) {
  const std::string bytes = nbt_string_bytes(text);
  write_tag_name(out, kTagString, tag_name);
  append_u16(out, bytes.size());
  out += bytes;
}

std::string encode_servers_dat(const std::vector<ServerDatEntry>& entries) {
  std::string out;
  write_tag_name(out, kTagCompound, "");
  write_tag_name(out, kTagList, "servers");
  out += kTagCompound;
  append_i32(out, static_cast<std::int32_t>(entries.size()));
  for (const auto& entry : entries) {
    write_nbt_string(out, "name", entry.name);
    write_nbt_string(out, "ip", entry.ip);
    write_tag_name(out, kTagByte, "acceptTextures");
    out += '\x01';
    out += kTagEnd;
  }
  out += kTagEnd;
  return out;
}

}  // namespace quorvane
