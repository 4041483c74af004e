// The folders of one unpack and the check that follows it: the target folder, a canary folder
// beside it and the archive file; after the unpack nothing outside the target may have changed
// and nothing inside may lead out of it.
#pragma once

#include <filesystem>
#include <string_view>

namespace quorvane::fuzz {

class UnpackRig {
 public:
  // Fresh folders under the run folder, the archive holding bytes.
  explicit UnpackRig(std::string_view archive_bytes);

  const std::filesystem::path& archive() const { return archive_; }
  const std::filesystem::path& target() const { return target_; }

  // Ends the run unless: beside the target only the canary and the archive, both unchanged
  // and without new hard links; inside it only folders (0755), regular files (0644 or 0755,
  // every hard link of each inside) and symlinks that resolve inside.
  void check() const;

 private:
  std::filesystem::path root_;
  std::filesystem::path target_;
  std::filesystem::path canary_;
  std::filesystem::path archive_;
};

}  // namespace quorvane::fuzz
