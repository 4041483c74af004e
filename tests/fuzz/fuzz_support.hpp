// What the fuzz targets share: stopping the run on a broken property, the environment every
// target runs in (its own scratch folder, no desktop services), fresh folders per input, and
// the kernel's reading of a path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace quorvane::fuzz {

namespace fs = std::filesystem;

// Prints the broken property and aborts, so libFuzzer keeps the input as a crash.
[[noreturn]] void violated(std::string_view property, std::string_view detail = {});

inline void require(bool holds, std::string_view property, std::string_view detail = {}) {
  if (!holds) violated(property, detail);
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Set up once per run and then returned: a scratch folder that is QUORVANE_HOME ("home"), HOME
// and XDG_CONFIG_HOME, no session bus (the key file seals), an empty PATH (no command a target
// reaches can start a program) and umask 022.
const fs::path& run_dir();

// The empty folder run_dir() / name, emptied again for each call.
fs::path fresh_dir(std::string_view name);

// The absolute path as a system call resolves it when nothing below is a symlink: the text up
// to its first NUL byte, "." and empty components dropped, ".." one level up.
fs::path kernel_path(const fs::path& path);
// kernel_path(path) lies below kernel_path(base), at the given depth or deeper.
bool lies_below(const fs::path& base, const fs::path& path, std::size_t min_depth = 1);
// Exactly one component below base, as the kernel reads it.
bool is_child_of(const fs::path& base, const fs::path& path);

}  // namespace quorvane::fuzz
