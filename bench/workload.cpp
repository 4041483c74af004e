#include "workload.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <random>

#include "util/digest.hpp"

namespace quorvane::bench {
namespace {

constexpr std::uint64_t kKiB = 1024;
constexpr std::uint64_t kMB = 1000 * 1000;
constexpr const char* kAssetHost = "resources.download.minecraft.net";

std::uint64_t sum(const std::vector<std::uint64_t>& values) {
  return std::accumulate(values.begin(), values.end(), std::uint64_t{0});
}

// n sizes of a log-normal shape with the given median, none above cap, adding up to total.
std::vector<std::uint64_t> shaped_sizes(std::size_t n, std::uint64_t median, std::uint64_t total, std::uint64_t cap,
                                        unsigned seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::vector<double> z(n);
  for (auto& v : z) v = normal(rng);
  std::sort(z.begin(), z.end());
  const double mid = z[n / 2];
  // Sizes below the median stay as drawn; the spread above it is chosen so the sum fits.
  auto sizes_for = [&](double spread) {
    std::vector<std::uint64_t> out(n);
    for (std::size_t i = 0; i < n; ++i) {
      const double sigma = i < n / 2 ? 1.2 : spread;
      const double value = static_cast<double>(median) * std::exp(sigma * (z[i] - mid));
      out[i] = std::clamp<std::uint64_t>(static_cast<std::uint64_t>(value), 64, cap);
    }
    return out;
  };
  double lo = 0.1, hi = 6.0;
  for (int i = 0; i < 60; ++i) {
    const double midpoint = (lo + hi) / 2;
    (sum(sizes_for(midpoint)) < total ? lo : hi) = midpoint;
  }
  auto sizes = sizes_for(hi);
  // Put the small remainder on the largest files below the cap.
  std::int64_t rest = static_cast<std::int64_t>(total) - static_cast<std::int64_t>(sum(sizes));
  for (std::size_t i = n; i-- > 0 && rest != 0;) {
    const auto room = static_cast<std::int64_t>(cap) - static_cast<std::int64_t>(sizes[i]);
    const auto step = std::clamp<std::int64_t>(rest, -static_cast<std::int64_t>(sizes[i]) + 64, room);
    sizes[i] = static_cast<std::uint64_t>(static_cast<std::int64_t>(sizes[i]) + step);
    rest -= step;
  }
  std::shuffle(sizes.begin(), sizes.end(), rng);
  return sizes;
}

std::string hex_name(std::uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

// Contents are slices of one random pool with a unique head, so every file has its own digest.
class ContentMaker {
 public:
  ContentMaker() : pool_(64 * kMB, '\0') {
    std::mt19937_64 rng(1211);
    for (std::size_t i = 0; i + 8 <= pool_.size(); i += 8) {
      const std::uint64_t word = rng();
      std::memcpy(pool_.data() + i, &word, 8);
    }
  }

  BenchFile make(std::string host, std::string path, std::uint64_t size) {
    BenchFile file{std::move(host), std::move(path), std::string(size, '\0'), {}};
    const std::string head = hex_name(serial_++);
    std::uint64_t from = (serial_ * 7919 * 4096) % (pool_.size() - std::min<std::uint64_t>(size, pool_.size()) + 1);
    for (std::uint64_t done = 0; done < size;) {
      const std::uint64_t piece = std::min<std::uint64_t>(size - done, pool_.size() - from);
      std::memcpy(file.content.data() + done, pool_.data() + from, piece);
      done += piece;
      from = 0;
    }
    std::memcpy(file.content.data(), head.data(), std::min<std::size_t>(head.size(), size));
    file.sha1 = hash_bytes(file.content, HashKind::Sha1);
    return file;
  }

 private:
  std::string pool_;
  std::uint64_t serial_ = 0;
};

std::string asset_path(std::size_t i) {
  std::string name = hex_name(i * 0x9e3779b97f4a7c15ULL) + hex_name(i) + "00000000";
  return "/" + name.substr(0, 2) + "/" + name;
}

}  // namespace

std::uint64_t Workload::bytes() const {
  std::uint64_t total = 0;
  for (const auto& f : files) total += f.content.size();
  return total;
}

Workload make_workload(double scale) {
  auto count = [&](std::size_t n) { return std::max<std::size_t>(1, static_cast<std::size_t>(n * scale)); };
  auto bytes = [&](std::uint64_t n) { return static_cast<std::uint64_t>(static_cast<double>(n) * scale); };
  ContentMaker maker;
  Workload w;
  w.files.push_back(maker.make("piston-data.mojang.com", "/v1/objects/" + hex_name(1211) + "/client.jar",
                               std::max<std::uint64_t>(1, bytes(27 * kMB))));
  const auto libraries = shaped_sizes(count(56), 350 * kKiB, bytes(62 * kMB), 12 * kMB, 2);
  for (std::size_t i = 0; i < libraries.size(); ++i) {
    const std::string id = "lib" + std::to_string(i);
    w.files.push_back(
        maker.make("libraries.minecraft.net", "/org/example/" + id + "/1.0/" + id + "-1.0.jar", libraries[i]));
  }
  const auto assets = shaped_sizes(count(3769), 19 * kKiB, bytes(735 * kMB), 16 * kMB, 1);
  for (std::size_t i = 0; i < assets.size(); ++i) w.files.push_back(maker.make(kAssetHost, asset_path(i), assets[i]));
  w.batches.resize(2);
  for (const auto& f : w.files) w.batches[f.host == kAssetHost ? 1 : 0].push_back(&f);
  return w;
}

std::vector<DownloadTask> tasks_for(const FileList& files, const std::filesystem::path& out) {
  std::vector<DownloadTask> tasks;
  tasks.reserve(files.size());
  for (const BenchFile* f : files)
    tasks.push_back({f->content.size(),
                     "https://" + f->host + f->path,
                     f->under(out),
                     {f->sha1, HashKind::Sha1},
                     std::nullopt,
                     true});
  return tasks;
}

std::vector<FileList> byte_balanced_shares(const FileList& files, unsigned count) {
  FileList largest_first = files;
  std::stable_sort(largest_first.begin(), largest_first.end(),
                   [](const BenchFile* a, const BenchFile* b) { return a->content.size() > b->content.size(); });
  std::vector<FileList> shares(std::max(1u, count));
  std::vector<std::uint64_t> load(shares.size(), 0);
  for (const BenchFile* f : largest_first) {
    const auto lightest = static_cast<std::size_t>(std::min_element(load.begin(), load.end()) - load.begin());
    shares[lightest].push_back(f);
    load[lightest] += f->content.size();
  }
  std::erase_if(shares, [](const FileList& share) { return share.empty(); });
  return shares;
}

}  // namespace quorvane::bench
