// Fixtures of the loader and pack tests: ZIP archives written with libzip, the processor jar
// compiled from tests/fixtures/java with the machine's javac (once per source text), and a
// recorder of progress reports.
#pragma once

#include <zip.h>

#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/process.hpp"
#include "support/temp_dir.hpp"
#include "util/digest.hpp"
#include "util/progress.hpp"

namespace quorvane::test {

using ZipEntries = std::vector<std::pair<std::string, std::string>>;

inline void write_zip(const std::filesystem::path& path, const ZipEntries& entries) {
  std::filesystem::create_directories(path.parent_path());
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw std::runtime_error("cannot create " + path.string());
  for (const auto& [name, bytes] : entries) {
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    if (source == nullptr || zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE) < 0) {
      zip_source_free(source);
      zip_discard(archive);
      throw std::runtime_error("cannot add " + name);
    }
  }
  if (zip_close(archive) != 0) throw std::runtime_error("cannot write " + path.string());
}

// The compiled fixture class, cached in the build tree by the digest of its source.
inline std::string processor_class_bytes() {
  const std::filesystem::path source = std::filesystem::path(QUORVANE_FIXTURES_DIR) / "java" / "Processor.java";
  const std::string text = read_file(source);
  const auto cache = std::filesystem::path(QUORVANE_TEST_WORK_DIR) / "processor-class" /
                     hash_bytes(text, HashKind::Sha256).substr(0, 16);
  const auto compiled = cache / "Processor.class";
  if (!std::filesystem::is_regular_file(compiled)) {
    const auto scratch = cache.string() + ".tmp-" + std::to_string(::getpid());
    std::filesystem::create_directories(scratch);
    auto run = platform::run_captured("javac", {"-d", scratch, source.string()});
    if (!run || run->status.code != 0) throw std::runtime_error("javac failed: " + (run ? run->stderr_text : ""));
    std::error_code ec;
    std::filesystem::rename(scratch, cache, ec);  // another test program may have won the race
    std::filesystem::remove_all(scratch, ec);
  }
  return read_file(compiled);
}

inline void write_processor_jar(const std::filesystem::path& path, bool with_main_class = true) {
  const std::string manifest = with_main_class ? "Manifest-Version: 1.0\r\nMain-Class:  Processor \r\n\r\n"
                                               : "Manifest-Version: 1.0\r\n\r\n";
  write_zip(path, {{"META-INF/MANIFEST.MF", manifest}, {"Processor.class", processor_class_bytes()}});
}

// Collects "stage|message" of every report, in order.
class ProgressLog {
 public:
  StageProgress callback() {
    return [this](std::string_view stage, std::string_view message, std::uint64_t, std::uint64_t, std::uint64_t,
                  std::uint64_t) {
      std::lock_guard lock(mutex_);
      messages_.push_back(std::string(stage) + "|" + std::string(message));
    };
  }
  std::vector<std::string> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> messages_;
};

}  // namespace quorvane::test
