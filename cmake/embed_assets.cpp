// Build-time generator of an embedded asset table: reads a folder's files, compresses them with
// zlib (pictures stored, text packed) and writes a C++ source with the table.
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool is_picture(const std::string& name) {
  for (const char* ext : {".webp", ".jpg", ".jpeg", ".png", ".ico"}) {
    const std::string e(ext);
    if (name.size() >= e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0) return true;
  }
  return false;
}

bool read_file(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  out = buffer.str();
  return true;
}

bool pack(const std::string& data, int level, std::string& out) {
  uLongf length = compressBound(static_cast<uLong>(data.size()));
  out.assign(length, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(data.data()),
                static_cast<uLong>(data.size()), level) != Z_OK)
    return false;
  out.resize(length);
  return true;
}

void write_bytes(std::ostream& out, const std::string& bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out << static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << ',';
    if (i % 32 == 31) out << '\n';
  }
}

}  // namespace

// Usage: embed_assets OUTPUT.cpp FUNCTION SOURCE_DIR RELATIVE_FILE...
int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: embed_assets OUTPUT FUNCTION SOURCE_DIR FILE...\n";
    return 2;
  }
  const std::string function = argv[2];
  const std::string source_dir = argv[3];
  std::ostringstream out;
  out << "// Generated from " << source_dir << " at build time; do not edit.\n"
      << "#include <array>\n#include \"lib/run_config.hpp\"\n\nnamespace quorvane {\nnamespace {\n\n";
  std::vector<std::pair<std::string, std::size_t>> entries;
  for (int i = 4; i < argc; ++i) {
    const std::string name = argv[i];
    std::string data, packed;
    if (!read_file(source_dir + "/" + name, data) || !pack(data, is_picture(name) ? 0 : 9, packed)) {
      std::cerr << "embed_assets: cannot read or pack " << name << "\n";
      return 1;
    }
    out << "const unsigned char asset_" << entries.size() << "[] = {\n";
    write_bytes(out, packed);
    out << "};\n\n";
    entries.emplace_back(name, data.size());
  }
  out << "const std::array<EmbeddedAsset, " << entries.size() << "> table = {{\n";
  for (std::size_t i = 0; i < entries.size(); ++i)
    out << "  {\"/" << entries[i].first << "\", {reinterpret_cast<const char*>(asset_" << i << "), sizeof(asset_" << i
        << ")}, " << entries[i].second << "},\n";
  out << "}};\n\n}  // namespace\n\nstd::span<const EmbeddedAsset> " << function << "() { return table; }\n\n"
      << "}  // namespace quorvane\n";
  std::ofstream file(argv[1], std::ios::binary);
  file << out.str();
  return file ? 0 : 1;
}
