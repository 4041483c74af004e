// Java fixtures for the launch tests: sources under tests/fixtures/java compiled with the
// machine's javac into a scratch folder once per test program.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "support/temp_dir.hpp"

namespace quorvane::test {

// The folder of compiled classes for tests/fixtures/java/<name>.
inline std::filesystem::path compiled_java_fixture(const std::string& name) {
  static std::mutex mutex;
  static TempDir scratch;
  static std::map<std::string, std::filesystem::path> built;
  std::lock_guard lock(mutex);
  if (auto found = built.find(name); found != built.end()) return found->second;
  const auto sources = std::filesystem::path(QUORVANE_FIXTURES_DIR) / "java" / name;
  const auto classes = scratch / name;
  std::filesystem::create_directories(classes);
  std::vector<std::string> args = {"-encoding", "UTF-8", "-d", classes.string()};
  for (const auto& entry : std::filesystem::directory_iterator(sources))
    if (entry.path().extension() == ".java") args.push_back(entry.path().string());
  const auto run = platform::run_captured("javac", args);
  if (!run || run->status.code != 0)
    throw std::runtime_error("javac failed: " + (run ? run->stderr_text : run.error()));
  return built[name] = classes;
}

// Packs compiled classes into a jar (no manifest entry point needed: the main class is named).
inline std::filesystem::path jar_of(const std::filesystem::path& classes, const std::filesystem::path& jar) {
  std::filesystem::create_directories(jar.parent_path());
  const auto run = platform::run_captured("jar", {"--create", "--file", jar.string(), "-C", classes.string(), "."});
  if (!run || run->status.code != 0) throw std::runtime_error("jar failed: " + (run ? run->stderr_text : run.error()));
  return jar;
}

}  // namespace quorvane::test
