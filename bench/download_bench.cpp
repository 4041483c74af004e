// Download engine benchmark: a generated workload shaped like a fresh install of game version
// 1.21.1 (asset objects, libraries, client jar, all with SHA-1 digests) fetched through
// download_all over loopback HTTPS, timed against curl (and aria2c when installed) fetching the
// same files from the same server in the same run; then the all-present rerun against sha1sum.
//
// Usage: bench_download [--work DIR] [--scale F] [--workers N] [--rounds N] [--references off]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "download/download.hpp"
#include "platform/process.hpp"
#include "support/loopback_server.hpp"
#include "util/digest.hpp"
#include "util/http.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quorvane;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kKiB = 1024;
constexpr std::uint64_t kMB = 1000 * 1000;

struct Options {
  fs::path work = fs::temp_directory_path() / "quorvane-download-bench";
  double scale = 1.0;  // fraction of the full workload, for quick trial runs
  unsigned workers = 16;
  int rounds = 2;  // each timed run is repeated; the best time counts
  bool references = true;  // run curl, aria2c and sha1sum as well (off to profile our engine alone)
};

// The server's worker pool: a kept-alive connection holds one worker for its whole life, and a
// client that moves on to another host leaves its idle connection open, so the pool is made
// large enough that no connection ever waits for a worker. Counts accepted connections.
class CountingPool : public httplib::TaskQueue {
 public:
  explicit CountingPool(std::atomic<std::uint64_t>& accepted) : accepted_(accepted), pool_(256) {}
  void enqueue(std::function<void()> fn) override {
    accepted_.fetch_add(1);
    pool_.enqueue(std::move(fn));
  }
  void shutdown() override { pool_.shutdown(); }

 private:
  std::atomic<std::uint64_t>& accepted_;
  httplib::ThreadPool pool_;
};

struct BenchFile {
  std::string host;
  std::string path;  // URL path, also the file's place under an output folder
  std::string content;
  std::string sha1;
};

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
  auto sum = [](const std::vector<std::uint64_t>& v) {
    std::uint64_t s = 0;
    for (auto x : v) s += x;
    return s;
  };
  double lo = 0.1, hi = 6.0;
  for (int i = 0; i < 60; ++i) {
    const double midpoint = (lo + hi) / 2;
    (sum(sizes_for(midpoint)) < total ? lo : hi) = midpoint;
  }
  auto sizes = sizes_for(hi);
  // Put the small remainder on the largest file below the cap.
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
std::vector<BenchFile> make_workload(double scale) {
  auto count = [&](std::size_t n) { return std::max<std::size_t>(1, static_cast<std::size_t>(n * scale)); };
  auto bytes = [&](std::uint64_t n) { return static_cast<std::uint64_t>(static_cast<double>(n) * scale); };
  std::string pool(64 * kMB, '\0');
  std::mt19937_64 rng(1211);
  for (std::size_t i = 0; i + 8 <= pool.size(); i += 8) {
    const std::uint64_t word = rng();
    std::memcpy(pool.data() + i, &word, 8);
  }
  std::vector<BenchFile> files;
  std::uint64_t serial = 0;
  auto add = [&](std::string host, std::string path, std::uint64_t size) {
    BenchFile file{std::move(host), std::move(path), {}, {}};
    file.content.resize(size);
    const std::string head = hex_name(serial++);
    std::uint64_t from = (serial * 7919 * 4096) % (pool.size() - std::min<std::uint64_t>(size, pool.size()) + 1);
    for (std::uint64_t done = 0; done < size;) {
      const std::uint64_t piece = std::min<std::uint64_t>(size - done, pool.size() - from);
      std::memcpy(file.content.data() + done, pool.data() + from, piece);
      done += piece;
      from = 0;
    }
    std::memcpy(file.content.data(), head.data(), std::min<std::size_t>(head.size(), size));
    file.sha1 = hash_bytes(file.content, HashKind::Sha1);
    files.push_back(std::move(file));
  };

  const auto assets = shaped_sizes(count(3769), 19 * kKiB, bytes(735 * kMB), 16 * kMB, 1);
  for (std::size_t i = 0; i < assets.size(); ++i) {
    std::string name = hex_name(i * 0x9e3779b97f4a7c15ULL);
    name += hex_name(i);
    name += "00000000";
    std::string path = "/";
    path.append(name, 0, 2).append("/").append(name);
    add("resources.download.minecraft.net", std::move(path), assets[i]);
  }
  const auto libraries = shaped_sizes(count(56), 350 * kKiB, bytes(62 * kMB), 12 * kMB, 2);
  for (std::size_t i = 0; i < libraries.size(); ++i) {
    const std::string id = "lib" + std::to_string(i);
    add("libraries.minecraft.net", "/org/example/" + id + "/1.0/" + id + "-1.0.jar", libraries[i]);
  }
  add("piston-data.mojang.com", "/v1/objects/" + hex_name(1211) + "/client.jar", std::max<std::uint64_t>(1, bytes(27 * kMB)));
  return files;
}

std::vector<DownloadTask> tasks_for(const std::vector<BenchFile>& files, const fs::path& out) {
  std::vector<DownloadTask> tasks;
  tasks.reserve(files.size());
  for (const auto& f : files)
    tasks.push_back({f.content.size(), "https://" + f.host + f.path, out / f.path.substr(1),
                     {f.sha1, HashKind::Sha1}, std::nullopt, true});
  return tasks;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs a program to its end with its output discarded; the wall time in seconds, or a negative
// value when it could not run or failed.
double timed_run(const std::string& program, const std::vector<std::string>& args) {
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  platform::ProcessSpec spec;
  spec.program = program;
  spec.args = args;
  spec.stdout_fd = null_fd;
  const auto start = Clock::now();
  auto process = platform::spawn_process(spec);
  if (!process) {
    ::close(null_fd);
    std::cerr << program << ": " << process.error() << "\n";
    return -1;
  }
  auto status = process->wait();
  const double elapsed = seconds_since(start);
  ::close(null_fd);
  if (!status || status->code != 0) {
    std::cerr << program << " ended with " << (status ? status->code : -1) << "\n";
    return -1;
  }
  return elapsed;
}

bool program_exists(const std::string& name) {
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"})
    if (::access((fs::path(dir) / name).c_str(), X_OK) == 0) return true;
  return false;
}

void fresh_folder(const fs::path& dir) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  ::sync();
}

// Every file in the folder with the expected bytes.
bool all_files_match(const std::vector<BenchFile>& files, const fs::path& out) {
  for (const auto& f : files)
    if (hash_file(out / f.path.substr(1), HashKind::Sha1) != f.sha1) {
      std::cerr << "wrong or missing: " << (out / f.path.substr(1)) << "\n";
      return false;
    }
  return true;
}

std::string curl_config(const std::vector<BenchFile>& files, const fs::path& out) {
  std::string text;
  for (const auto& f : files)
    text += "url = \"https://" + f.host + f.path + "\"\noutput = \"" + (out / f.path.substr(1)).string() + "\"\n";
  return text;
}

// aria2c cannot be pointed at loopback by host name, so it uses the address the certificate
// also names; it checks each file's SHA-1 as our engine does.
std::string aria2_input(const std::vector<BenchFile>& files, int port) {
  std::string text;
  for (const auto& f : files)
    text += "https://127.0.0.1:" + std::to_string(port) + f.path + "\n  out=" + f.path.substr(1) +
            "\n  checksum=sha-1=" + f.sha1 + "\n";
  return text;
}

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

struct Best {
  double seconds = -1;
  void take(double s) {
    if (s >= 0 && (seconds < 0 || s < seconds)) seconds = s;
  }
};

void print_ratio(const char* what, double ours, double theirs, double target) {
  if (ours < 0 || theirs <= 0) return;
  std::printf("%-44s %.3f s vs %.3f s  ratio %.2fx  (target <= %.1fx: %s)\n", what, ours, theirs, ours / theirs,
              target, ours / theirs <= target ? "met" : "MISSED");
}

Options parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    if (key == "--work") o.work = argv[i + 1];
    else if (key == "--scale") o.scale = std::atof(argv[i + 1]);
    else if (key == "--workers") o.workers = static_cast<unsigned>(std::atoi(argv[i + 1]));
    else if (key == "--rounds") o.rounds = std::max(1, std::atoi(argv[i + 1]));
    else if (key == "--references") o.references = std::string(argv[i + 1]) != "off";
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const Options opt = parse_options(argc, argv);
  std::printf("generating the workload (scale %.2f)...\n", opt.scale);
  const auto files = make_workload(opt.scale);
  std::uint64_t total_bytes = 0;
  std::map<std::string, std::pair<std::size_t, std::uint64_t>> by_host;
  for (const auto& f : files) {
    total_bytes += f.content.size();
    by_host[f.host].first += 1;
    by_host[f.host].second += f.content.size();
  }
  for (const auto& [host, entry] : by_host)
    std::printf("  %-34s %5zu files %8.1f MB\n", host.c_str(), entry.first, static_cast<double>(entry.second) / kMB);
  std::vector<std::uint64_t> asset_sizes;
  for (const auto& f : files)
    if (f.host == "resources.download.minecraft.net") asset_sizes.push_back(f.content.size());
  std::nth_element(asset_sizes.begin(), asset_sizes.begin() + asset_sizes.size() / 2, asset_sizes.end());
  std::printf("  %zu files, %.1f MB in all; asset median %.1f KB\n", files.size(),
              static_cast<double>(total_bytes) / kMB, static_cast<double>(asset_sizes[asset_sizes.size() / 2]) / kKiB);

  std::map<std::string, const BenchFile*> by_path;
  for (const auto& f : files) by_path[f.path] = &f;
  test::LoopbackServer server(test::LoopbackServer::Scheme::Https);
  std::atomic<std::uint64_t> accepted{0};
  server.http().new_task_queue = [&accepted] { return new CountingPool(accepted); };
  server.http().set_keep_alive_max_count(1'000'000);
  server.http().set_keep_alive_timeout(10);
  server.http().set_tcp_nodelay(true);  // no Nagle wait between the header and the body
  server.http().Get(R"(/.*)", [&](const httplib::Request& req, httplib::Response& res) {
    const auto it = by_path.find(req.path);
    if (it == by_path.end()) {
      res.status = 404;
      return;
    }
    const std::string& body = it->second->content;
    res.set_content_provider(body.size(), "application/octet-stream",
                             [&body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               return sink.write(body.data() + offset, std::min<std::size_t>(length, 256 * kKiB));
                             });
  });
  server.start();
  const auto connect_to = test::connect_all_known_hosts(server);
  test::ScopedTransport transport(connect_to);

  fs::create_directories(opt.work);
  const fs::path ours_dir = opt.work / "ours";
  const fs::path curl_dir = opt.work / "curl";
  const fs::path aria_dir = opt.work / "aria2";

  std::vector<std::string> curl_args = {"--parallel", "--parallel-max", "16", "--silent", "--show-error", "--no-progress-meter",
                                        "--fail", "--create-dirs", "--http1.1", "--cacert",
                                        test::test_pki().ca_cert.string()};
  for (const auto& entry : connect_to) {
    curl_args.push_back("--connect-to");
    curl_args.push_back(entry);
  }
  curl_args.push_back("--config");
  curl_args.push_back((opt.work / "curl.conf").string());
  write_text(opt.work / "curl.conf", curl_config(files, curl_dir));
  const bool have_aria2 = opt.references && program_exists("aria2c");
  if (have_aria2) write_text(opt.work / "aria2.txt", aria2_input(files, server.port()));

  Best ours, curl, aria2;
  std::uint64_t ours_connections = 0, curl_connections = 0, ours_reports = 0;
  for (int round = 0; round < opt.rounds; ++round) {
    fresh_folder(ours_dir);
    {
      auto client = build_http_client("https://quorvane.net", 900);
      if (!client) {
        std::cerr << client.error() << "\n";
        return 1;
      }
      std::atomic<bool> cancel{false};
      std::atomic<std::uint64_t> reports{0};
      const DownloadProgress progress = [&reports](auto...) { reports.fetch_add(1, std::memory_order_relaxed); };
      const auto before = accepted.load();
      const auto start = Clock::now();
      auto summary = download_all(**client, tasks_for(files, ours_dir), opt.workers, cancel, progress);
      const double elapsed = seconds_since(start);
      if (!summary) {
        std::cerr << "download_all: " << summary.error() << "\n";
        return 1;
      }
      if (summary->queued != files.size()) {
        std::cerr << "download_all fetched " << summary->queued << " of " << files.size() << "\n";
        return 1;
      }
      ours.take(elapsed);
      ours_connections = std::max(ours_connections, accepted.load() - before);
      ours_reports = reports.load();
      std::printf("round %d: download_all %.3f s, %llu TLS connections (client counted %llu), %llu reports\n", round + 1,
                  elapsed, static_cast<unsigned long long>(ours_connections),
                  static_cast<unsigned long long>((*client)->connections_opened()),
                  static_cast<unsigned long long>(ours_reports));
    }

    if (!opt.references) continue;
    fresh_folder(curl_dir);
    const auto before_curl = accepted.load();
    const double curl_time = timed_run("curl", curl_args);
    const auto curl_opened = accepted.load() - before_curl;
    curl_connections = std::max(curl_connections, curl_opened);
    curl.take(curl_time);
    std::printf("round %d: curl --parallel-max 16 %.3f s, %llu TLS connections\n", round + 1, curl_time,
                static_cast<unsigned long long>(curl_opened));
    if (round == 0 && curl_time >= 0 && !all_files_match(files, curl_dir)) return 1;

    if (have_aria2) {
      fresh_folder(aria_dir);
      const double aria_time =
          timed_run("aria2c", {"--input-file", (opt.work / "aria2.txt").string(), "--dir", aria_dir.string(), "-j16",
                               "-x1", "--ca-certificate", test::test_pki().ca_cert.string(), "--allow-overwrite=true",
                               "--auto-file-renaming=false", "--file-allocation=none", "--quiet=true",
                               "--download-result=hide", "--summary-interval=0"});
      aria2.take(aria_time);
      std::printf("round %d: aria2c -j16 %.3f s\n", round + 1, aria_time);
    }
  }
  if (!all_files_match(files, ours_dir)) return 1;
  fs::remove_all(curl_dir);
  fs::remove_all(aria_dir);

  // Everything present: no request may be made; compared with sha1sum over the same files.
  Best rerun, sha1sum;
  std::vector<std::string> sha1sum_args;
  for (const auto& f : files) sha1sum_args.push_back((ours_dir / f.path.substr(1)).string());
  std::uint64_t rerun_requests = 0;
  for (int round = 0; round < opt.rounds + 1; ++round) {
    auto client = build_http_client("https://quorvane.net", 900);
    std::atomic<bool> cancel{false};
    const auto before = server.request_count();
    const auto start = Clock::now();
    auto summary = download_all(**client, tasks_for(files, ours_dir), opt.workers, cancel, [](auto...) {});
    const double elapsed = seconds_since(start);
    rerun_requests += server.request_count() - before;
    if (!summary || summary->already_ok != files.size()) {
      std::cerr << "the rerun did not find every file present\n";
      return 1;
    }
    rerun.take(elapsed);
    if (opt.references) sha1sum.take(timed_run("sha1sum", sha1sum_args));
  }

  std::printf("\n== results (%zu files, %.1f MB, %u workers) ==\n", files.size(),
              static_cast<double>(total_bytes) / kMB, opt.workers);
  print_ratio("download_all / curl --parallel-max 16", ours.seconds, curl.seconds, 1.2);
  if (have_aria2) print_ratio("download_all / aria2c -j16 (SHA-1 checked)", ours.seconds, aria2.seconds, 1.2);
  // A connection serves one host, so a worker that fetches from all three hosts opens three.
  std::printf("%-44s ours %llu, curl %llu (most of any round; %.1f per worker over %zu hosts)\n",
              "TLS connections opened", static_cast<unsigned long long>(ours_connections),
              static_cast<unsigned long long>(curl_connections),
              static_cast<double>(ours_connections) / std::max(1u, opt.workers), by_host.size());
  std::printf("%-44s %.0f MB/s\n", "download_all throughput", static_cast<double>(total_bytes) / kMB / ours.seconds);
  print_ratio("all-present rerun / sha1sum", rerun.seconds, sha1sum.seconds, 1.3);
  std::printf("%-44s %llu\n", "requests made by the all-present reruns", static_cast<unsigned long long>(rerun_requests));
  fs::remove_all(ours_dir);
  return rerun_requests == 0 ? 0 : 1;
}
