// One file to fetch and the outcome of a batch.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "util/digest.hpp"

namespace quorvane {

struct DownloadTask {
  std::optional<std::uint64_t> size;
  std::string url;
  std::filesystem::path dest;
  ExpectedHash hash;
  std::optional<std::filesystem::path> local_source;
  bool official = false;  // must come from, and only from, the vendor's official hosts
};

struct DownloadSummary {
  std::uint64_t total = 0;
  std::uint64_t already_ok = 0;
  std::uint64_t queued = 0;
  std::uint64_t bytes = 0;
  bool operator==(const DownloadSummary&) const = default;
};

}  // namespace quorvane
