// What the NeoForge install hands the command line: its classpath, game jar and description.
#pragma once

#include <filesystem>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvane {

struct LoaderInstall {
  std::vector<std::filesystem::path> library_paths;  // "version.json" libraries, in document order
  std::filesystem::path game_jar;                    // versions/<id>/<id>.jar
  nlohmann::json version_description;                // the parsed "version.json"
};

}  // namespace quorvane
