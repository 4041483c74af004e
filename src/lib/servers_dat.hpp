// The game's server list file "servers.dat": uncompressed NBT with one compound per server.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

struct ServerDatEntry {
  std::string name;
  std::string ip;  // "host:port"
};

// Longest text a TAG_String holds, in encoded bytes.
inline constexpr std::size_t kNbtStringLimit = 65535;

// The text in the game's modified UTF-8 (NUL as C0 80, characters beyond U+FFFF as two
// three-byte surrogates), cut at a character boundary to fit kNbtStringLimit.
std::string nbt_string_bytes(std::string_view text);
// Appends TAG_String: tag byte, tag name, 16-bit length, text.
void write_nbt_string(std::string& out, std::string_view tag_name, std::string_view text);
std::string encode_servers_dat(const std::vector<ServerDatEntry>& entries);

}  // namespace quorvane
