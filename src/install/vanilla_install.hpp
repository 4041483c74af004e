// The vanilla game of one release as the installer leaves it: what the command line and the
// loader step read.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvane {

struct VanillaInstall {
  std::string version_id;                            // the description's "id", else the release
  std::filesystem::path client_jar;                  // versions/<release>/<id>.jar
  std::vector<std::filesystem::path> library_paths;  // in the description's order; repeats kept
  std::string asset_index_id;
  nlohmann::json version_description;  // the parsed version description
};

}  // namespace quorvane
