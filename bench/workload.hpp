// The benchmark's workload: files shaped like a fresh install of game version 1.21.1, split into
// the two batches the game installer hands the download engine, and shares of them for parallel
// reference processes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "download/download_task.hpp"

namespace quorvane::bench {

struct BenchFile {
  std::string host;
  std::string path;  // URL path, also the file's place under an output folder
  std::string content;
  std::string sha1;
  std::filesystem::path under(const std::filesystem::path& folder) const { return folder / path.substr(1); }
};

using FileList = std::vector<const BenchFile*>;

struct Workload {
  std::vector<BenchFile> files;
  // What the installer fetches first (client jar, then libraries), then the asset objects.
  std::vector<FileList> batches;
  std::uint64_t bytes() const;
};

// scale is the fraction of the full workload, for quick trial runs.
Workload make_workload(double scale);

std::vector<DownloadTask> tasks_for(const FileList& files, const std::filesystem::path& out);

// Up to count shares of about equal byte size (largest file first to the lightest share);
// empty shares are left out.
std::vector<FileList> byte_balanced_shares(const FileList& files, unsigned count);

}  // namespace quorvane::bench
