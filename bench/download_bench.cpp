// Download engine benchmark over loopback HTTPS: a workload shaped like a fresh install of game
// version 1.21.1 fetched as the game installer fetches it (client jar and libraries, then the
// asset objects), timed against references that run at the same parallelism in the same rounds:
// N curl processes over N shares of the files, the same followed by sha1sum, and for the
// all-present pass an all-core SHA-1 hasher. A run during which the kernel dropped a connect
// (TcpExt ListenDrops) is not a measurement and is repeated.
//
// Usage: bench_download [--work DIR] [--scale F] [--rounds N] [--references off] [--skip TEXT]
// (--skip leaves out the rows whose name contains TEXT, aria2c say, for quicker trials)
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "download/download.hpp"
#include "reference_runs.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_dir.hpp"
#include "util/http.hpp"
#include "workload.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quorvane;
using namespace quorvane::bench;
using Clock = std::chrono::steady_clock;

constexpr unsigned kInstallerWorkers = 8;  // what the game installers pass
constexpr unsigned kMaxWorkers = 16;
constexpr int kTriesPerSample = 3;

struct Options {
  fs::path work = fs::temp_directory_path() / "quorvane-download-bench";
  double scale = 1.0;
  int rounds = 5;
  bool references = true;
  std::vector<std::string> skip;
};

Options parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    if (key == "--work")
      o.work = argv[i + 1];
    else if (key == "--scale")
      o.scale = std::atof(argv[i + 1]);
    else if (key == "--rounds")
      o.rounds = std::max(1, std::atoi(argv[i + 1]));
    else if (key == "--references")
      o.references = std::string(argv[i + 1]) != "off";
    else if (key == "--skip")
      o.skip.emplace_back(argv[i + 1]);
  }
  return o;
}

unsigned cores() { return std::max(1u, std::thread::hardware_concurrency()); }

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// The kernel's count of connects dropped at a full listen queue (this network namespace).
std::uint64_t listen_drops() {
  std::ifstream in("/proc/net/netstat");
  std::string header, values;
  while (std::getline(in, header) && std::getline(in, values)) {
    if (!header.starts_with("TcpExt:")) continue;
    std::istringstream names(header), numbers(values);
    std::string name, number;
    while (names >> name && numbers >> number)
      if (name == "ListenDrops") return std::stoull(number);
  }
  return 0;
}

// CPU seconds (user and system) used so far by this process, the loopback server's threads
// included, and by its children that ended.
double cpu_seconds() {
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  double total = 0;
  for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage usage{};
    ::getrusage(who, &usage);
    total += seconds(usage.ru_utime) + seconds(usage.ru_stime);
  }
  return total;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void fresh_folder(const fs::path& dir) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  ::sync();  // the last run's writes reach the disk before this one is timed
}

// The loopback HTTPS server for the whole run, serving every workload file under its path.
class BenchServer {
 public:
  explicit BenchServer(const Workload& workload) {
    for (const auto& f : workload.files) by_path_[f.path] = &f;
    auto& http = server_.http();
    // A kept-alive connection holds one worker for its whole life, and a client that moves on
    // to another host leaves its idle connection open, so the pool is large enough that no
    // connection ever waits for a worker.
    http.new_task_queue = [this] { return new test::CountingQueue(accepted_, 256); };
    http.set_keep_alive_max_count(1'000'000);
    http.set_keep_alive_timeout(10);
    http.set_tcp_nodelay(true);  // no Nagle wait between the header and the body
    http.set_socket_options([this](int sock) {
      const int yes = 1;
      ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
      if (listen_fd_ < 0) listen_fd_ = sock;
    });
    http.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); });
    server_.start();
    widen_listen_queue();
  }

  const test::LoopbackServer& loopback() const { return server_; }
  std::uint64_t accepted() const { return accepted_.load(); }

 private:
  // The library listens with a queue of 5, compiled in: 16 clients connecting at once overflow
  // it, and each dropped connect is sent again only after a second. Listening again on the
  // bound socket just sets the longer queue.
  void widen_listen_queue() {
    int listening = 0;
    socklen_t length = sizeof listening;
    if (listen_fd_ < 0 || ::getsockopt(listen_fd_, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) != 0 || !listening ||
        ::listen(listen_fd_, SOMAXCONN) != 0)
      throw std::runtime_error("cannot widen the server's listen queue");
  }

  void serve(const httplib::Request& req, httplib::Response& res) const {
    const auto it = by_path_.find(req.path);
    if (it == by_path_.end()) {
      res.status = 404;
      return;
    }
    const std::string& body = it->second->content;
    res.set_content_provider(body.size(), "application/octet-stream",
                             [&body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               return sink.write(body.data() + offset, std::min<std::size_t>(length, 256 * 1024));
                             });
  }

  std::map<std::string, const BenchFile*> by_path_;
  test::LoopbackServer server_{test::LoopbackServer::Scheme::Https};
  std::atomic<std::uint64_t> accepted_{0};
  int listen_fd_ = -1;
};

// One line of the table: how to set a run up, time it and check its output.
struct Row {
  Row(std::string name_in, std::function<void()> prepare_in, std::function<double()> run_in,
      std::function<bool()> check_in)
      : name(std::move(name_in)), prepare(std::move(prepare_in)), run(std::move(run_in)), check(std::move(check_in)) {}

  // A reference row names the row of ours it is compared with, and the target ratio if any.
  Row& against(std::size_t ours_row, std::optional<double> target_ratio = std::nullopt) {
    ours = ours_row;
    target = target_ratio;
    return *this;
  }

  std::string name;
  std::optional<std::size_t> ours;
  std::optional<double> target;
  std::function<void()> prepare;  // not timed
  std::function<double()> run;    // seconds, negative on failure
  std::function<bool()> check;    // not timed: the run's output is right
  std::vector<double> samples;
  std::vector<double> cpu_samples;  // this process (the server included) and its children
  int discarded = 0;                // runs during which the kernel dropped a connect
};

// A run that failed or left a wrong output ends the benchmark.
bool measure(Row& row, const BenchServer& server, int round) {
  for (int attempt = 0; attempt < kTriesPerSample; ++attempt) {
    row.prepare();
    const auto drops_before = listen_drops();
    const auto accepted_before = server.accepted();
    const double cpu_before = cpu_seconds();
    const double seconds = row.run();
    const double cpu = cpu_seconds() - cpu_before;
    const auto drops = listen_drops() - drops_before;
    if (seconds < 0 || !row.check()) {
      std::cerr << row.name << ": the run failed or its output is wrong\n";
      return false;
    }
    std::printf("round %d  %-52s %7.3f s  %6.2f cpu s  %4llu connections  %llu listen drops\n", round, row.name.c_str(),
                seconds, cpu, static_cast<unsigned long long>(server.accepted() - accepted_before),
                static_cast<unsigned long long>(drops));
    if (drops == 0) {
      row.samples.push_back(seconds);
      row.cpu_samples.push_back(cpu);
      return true;
    }
    ++row.discarded;
  }
  return true;
}

bool run_rounds(std::vector<Row>& rows, const BenchServer& server, int rounds) {
  for (int round = 1; round <= rounds; ++round) {
    std::printf("-- round %d, load average %s\n", round, load_average().c_str());
    // Each round starts one row later, so a slow spell of the machine falls on every row.
    for (std::size_t k = 0; k < rows.size(); ++k)
      if (!measure(rows[(k + round) % rows.size()], server, round)) return false;
  }
  return true;
}

double min_of(const std::vector<double>& v) { return v.empty() ? -1 : *std::min_element(v.begin(), v.end()); }

double median_of(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string sample_text(const Row& row) {
  char text[48];
  if (row.samples.empty()) return "   no valid run           ";
  std::snprintf(text, sizeof text, "%8.3f %8.3f %8.2f", min_of(row.samples), median_of(row.samples),
                median_of(row.cpu_samples));
  return text;
}

void print_reference(const Row& ours, const Row& ref) {
  std::printf("%-56s %s", ("  vs " + ref.name).c_str(), sample_text(ref).c_str());
  if (!ours.samples.empty() && !ref.samples.empty()) {
    const double median_ratio = median_of(ours.samples) / median_of(ref.samples);
    std::printf("  %6.2fx %6.2fx", median_ratio, min_of(ours.samples) / min_of(ref.samples));
    if (ref.target) std::printf("   <= %.1fx %s", *ref.target, median_ratio <= *ref.target ? "met" : "MISSED");
  }
  if (ref.discarded) std::printf("  (%d runs with listen drops left out)", ref.discarded);
  std::printf("\n");
}

// Each row of ours, then the references compared with it.
void print_table(const std::string& title, const std::vector<Row>& rows) {
  std::printf("\n%-56s %8s %8s %8s  %7s %7s   %s\n", title.c_str(), "min s", "median s", "cpu s", "median", "min",
              "target");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].ours) continue;
    std::printf("%-56s %s", rows[i].name.c_str(), sample_text(rows[i]).c_str());
    if (rows[i].discarded) std::printf("  (%d runs with listen drops left out)", rows[i].discarded);
    std::printf("\n");
    for (const auto& ref : rows)
      if (ref.ours == i) print_reference(rows[i], ref);
  }
}

// Everything one run of the benchmark shares: workload, server, folders and argument lists.
class Bench {
 public:
  Bench(const Options& options, const Workload& workload)
      : opt_(options), w_(workload), server_(workload), transport_(test::connect_all_known_hosts(server_.loopback())) {
    fs::create_directories(conf_dir());
    all_files_ = workload.batches[0];
    all_files_.insert(all_files_.end(), workload.batches[1].begin(), workload.batches[1].end());
  }

  int run() {
    std::vector<Row> cold = without_skipped(cold_rows());
    if (!run_rounds(cold, server_, opt_.rounds)) return 1;
    if (!fill_present_folder()) return 1;
    std::vector<Row> warm = without_skipped(warm_rows());
    if (!run_rounds(warm, server_, opt_.rounds * 2)) return 1;
    print_results(cold, warm);
    fs::remove_all(present_dir());
    return 0;
  }

 private:
  // Rows of ours stay, and stay first: the references point at them by position.
  std::vector<Row> without_skipped(std::vector<Row> rows) const {
    std::erase_if(rows, [this](const Row& row) {
      return row.ours && std::ranges::any_of(opt_.skip, [&](const auto& text) { return row.name.contains(text); });
    });
    return rows;
  }

  fs::path conf_dir() const { return opt_.work / "conf"; }
  fs::path present_dir() const { return opt_.work / "present"; }
  fs::path out_dir(const std::string& id) const { return opt_.work / ("cold-" + id); }

  bool output_right(const fs::path& dir) const {
    const bool right = count_wrong_digests(all_files_, dir, cores()) == 0;
    fs::remove_all(dir);
    return right;
  }

  std::vector<std::string> curl_common() const {
    std::vector<std::string> args = {"--silent",
                                     "--show-error",
                                     "--no-progress-meter",
                                     "--fail",
                                     "--create-dirs",
                                     "--http1.1",
                                     "--cacert",
                                     test::test_pki().ca_cert.string()};
    for (const auto& entry : test::connect_all_known_hosts(server_.loopback())) {
      args.push_back("--connect-to");
      args.push_back(entry);
    }
    return args;
  }

  // Both batches through download_all, one client for both as a launch has.
  double run_ours(const fs::path& out, unsigned workers, bool expect_present) const {
    auto client = build_http_client("https://quorvane.net", 900);
    if (!client) return -1;
    std::vector<std::vector<DownloadTask>> batches;
    for (const auto& batch : w_.batches) batches.push_back(tasks_for(batch, out));
    std::atomic<bool> cancel{false};
    std::atomic<std::uint64_t> reports{0};
    const DownloadProgress progress = [&reports](auto...) { reports.fetch_add(1, std::memory_order_relaxed); };
    const auto start = Clock::now();
    for (auto& tasks : batches) {
      const std::uint64_t count = tasks.size();
      auto summary = download_all(**client, std::move(tasks), workers, cancel, progress);
      if (!summary) std::cerr << "download_all: " << summary.error() << "\n";
      if (!summary || (expect_present ? summary->already_ok : summary->queued) != count) return -1;
    }
    return seconds_since(start);
  }

  Row ours_cold(unsigned workers) const {
    const fs::path out = out_dir("ours" + std::to_string(workers));
    return {"download_all, " + std::to_string(workers) + " workers", [out] { fresh_folder(out); },
            [this, out, workers] { return run_ours(out, workers, false); }, [this, out] { return output_right(out); }};
  }

  // lanes curl processes per batch over byte-balanced shares, each optionally checking its
  // share with sha1sum afterwards.
  Row curl_lanes(unsigned lanes, bool verify) const {
    const std::string id = "curl" + std::to_string(lanes) + (verify ? "v" : "");
    const fs::path out = out_dir(id);
    std::vector<std::vector<std::vector<Command>>> batches;
    for (std::size_t b = 0; b < w_.batches.size(); ++b) {
      auto& lane_commands = batches.emplace_back();
      const auto shares = byte_balanced_shares(w_.batches[b], lanes);
      for (std::size_t s = 0; s < shares.size(); ++s) {
        const fs::path stem = conf_dir() / (id + "-" + std::to_string(b) + "-" + std::to_string(s));
        test::write_file(stem.string() + ".conf", curl_config(shares[s], out));
        auto args = curl_common();
        args.insert(args.end(), {"--config", stem.string() + ".conf"});
        auto& lane = lane_commands.emplace_back(std::vector<Command>{{"curl", args}});
        if (!verify) continue;
        test::write_file(stem.string() + ".sha1", sha1_check_list(shares[s], out));
        lane.push_back({"sha1sum", {"--quiet", "--check", stem.string() + ".sha1"}});
      }
    }
    const std::string name = std::to_string(lanes) + " curl processes" + (verify ? " + sha1sum each" : "");
    return {name, [out] { fresh_folder(out); }, [batches] { return run_batches(batches); },
            [this, out] { return output_right(out); }};
  }

  // The batches one after another, each as lanes running at once.
  static double run_batches(const std::vector<std::vector<std::vector<Command>>>& batches) {
    double total = 0;
    for (const auto& lanes : batches) {
      const double seconds = run_lanes(lanes);
      if (seconds < 0) return -1;
      total += seconds;
    }
    return total;
  }

  // One program per batch (curl --parallel, aria2c), the batches one after another.
  Row single_process(const std::string& name, const std::string& id,
                     const std::function<Command(std::size_t, const fs::path&)>& command_for) const {
    const fs::path out = out_dir(id);
    std::vector<std::vector<std::vector<Command>>> batches;
    for (std::size_t b = 0; b < w_.batches.size(); ++b) batches.push_back({{command_for(b, out)}});
    return {name, [out] { fresh_folder(out); }, [batches] { return run_batches(batches); },
            [this, out] { return output_right(out); }};
  }

  Command curl_parallel(std::size_t batch, const fs::path& out) const {
    const fs::path conf = conf_dir() / ("curl-parallel-" + std::to_string(batch) + ".conf");
    test::write_file(conf, curl_config(w_.batches[batch], out));
    auto args = curl_common();
    args.insert(args.end(),
                {"--parallel", "--parallel-max", std::to_string(kInstallerWorkers), "--config", conf.string()});
    return {"curl", args};
  }

  Command aria2(std::size_t batch, const fs::path& out) const {
    const fs::path input = conf_dir() / ("aria2-" + std::to_string(batch) + ".txt");
    test::write_file(input, aria2_input(w_.batches[batch], server_.loopback().port()));
    return {
        "aria2c",
        {"--input-file", input.string(), "--dir", out.string(), "-j" + std::to_string(kInstallerWorkers), "-x1",
         "--ca-certificate", test::test_pki().ca_cert.string(), "--allow-overwrite=true", "--auto-file-renaming=false",
         "--file-allocation=none", "--quiet=true", "--download-result=hide", "--summary-interval=0"}};
  }

  std::vector<Row> cold_rows() const {
    constexpr std::size_t kOurs8 = 0, kOurs16 = 1;
    std::vector<Row> rows;
    rows.push_back(ours_cold(kInstallerWorkers));
    rows.push_back(ours_cold(kMaxWorkers));
    if (!opt_.references) return rows;
    rows.push_back(curl_lanes(kInstallerWorkers, false).against(kOurs8, 1.0));
    rows.push_back(curl_lanes(kInstallerWorkers, true).against(kOurs8));
    rows.push_back(curl_lanes(kMaxWorkers, false).against(kOurs16));
    rows.push_back(
        single_process("curl --parallel-max 8, one process", "curlpar", [this](std::size_t b, const fs::path& out) {
          return curl_parallel(b, out);
        }).against(kOurs8));
    if (program_exists("aria2c"))
      rows.push_back(
          single_process("aria2c -j8 (checks SHA-1), one process", "aria2", [this](std::size_t b, const fs::path& out) {
            return aria2(b, out);
          }).against(kOurs8));
    return rows;
  }

  bool fill_present_folder() const {
    fresh_folder(present_dir());
    const bool filled = run_ours(present_dir(), kInstallerWorkers, false) >= 0 &&
                        count_wrong_digests(all_files_, present_dir(), cores()) == 0;
    if (!filled) std::cerr << "the all-present folder could not be filled\n";
    return filled;
  }

  // Every file present: download_all must make no request at all.
  Row ours_warm() const {
    auto requests_before = std::make_shared<std::size_t>(0);
    return {"download_all, all present (8 workers wanted)",
            [this, requests_before] { *requests_before = server_.loopback().request_count(); },
            [this] { return run_ours(present_dir(), kInstallerWorkers, true); },
            [this, requests_before] { return server_.loopback().request_count() == *requests_before; }};
  }

  // sha1sum over check lists of about equal size, count at a time through xargs.
  Row xargs_sha1sum(unsigned parallel) const {
    const auto lists = byte_balanced_shares(all_files_, parallel * 4);
    std::string names;
    for (std::size_t i = 0; i < lists.size(); ++i) {
      const fs::path list = conf_dir() / ("present-" + std::to_string(i) + ".sha1");
      test::write_file(list, sha1_check_list(lists[i], present_dir()));
      names += list.string() + "\n";
    }
    test::write_file(conf_dir() / "present-lists.txt", names);
    const Command command{"xargs",
                          {"-a", (conf_dir() / "present-lists.txt").string(), "-P", std::to_string(parallel), "-n", "1",
                           "sha1sum", "--quiet", "--check"}};
    const std::string name = "xargs -P" + std::to_string(parallel) + " sha1sum --check";
    return {name, [] {}, [command] { return run_lanes({{command}}); }, [] { return true; }};
  }

  Row one_sha1sum() const {
    const fs::path list = conf_dir() / "present-all.sha1";
    test::write_file(list, sha1_check_list(all_files_, present_dir()));
    const Command command{"sha1sum", {"--quiet", "--check", list.string()}};
    return {"one sha1sum --check", [] {}, [command] { return run_lanes({{command}}); }, [] { return true; }};
  }

  // The limit the all-present pass is judged against: every core hashing the same files, in one
  // pass, or batch by batch as the installer hands them over (a large file then holds its
  // batch up alone: the client jar).
  Row all_core_hasher(bool per_batch) const {
    auto wrong = std::make_shared<std::size_t>(0);
    const std::string name =
        "SHA-1 hasher on OpenSSL, " + std::to_string(cores()) + " threads" + (per_batch ? ", per batch" : "");
    return Row(
        name, [] {},
        [this, wrong, per_batch] {
          const auto start = Clock::now();
          *wrong = 0;
          for (const auto& files : per_batch ? w_.batches : std::vector<FileList>{all_files_})
            *wrong += count_wrong_digests(files, present_dir(), cores());
          return seconds_since(start);
        },
        [wrong] { return *wrong == 0; });
  }

  std::vector<Row> warm_rows() const {
    constexpr std::size_t kOurs = 0;
    std::vector<Row> rows;
    rows.push_back(ours_warm());
    rows.push_back(all_core_hasher(false).against(kOurs, 1.5));
    rows.push_back(all_core_hasher(true).against(kOurs));
    if (!opt_.references) return rows;
    rows.push_back(xargs_sha1sum(cores()).against(kOurs));
    rows.push_back(one_sha1sum().against(kOurs));
    return rows;
  }

  void print_results(const std::vector<Row>& cold, const std::vector<Row>& warm) const {
    std::printf("\n== %zu files, %.1f MB; %u cores; load average now %s; %d cold and %d warm rounds ==\n",
                w_.files.size(), static_cast<double>(w_.bytes()) / 1e6, cores(), load_average().c_str(), opt_.rounds,
                opt_.rounds * 2);
    std::printf("ratios: ours / reference, of the medians and of the minimums; targets are judged on the medians\n");
    std::printf("cpu s: median CPU time of a run, user and system, the loopback server's included\n");
    print_table("cold: client jar + libraries, then assets", cold);
    print_table("warm: the same batches, every file present", warm);
  }

  const Options& opt_;
  const Workload& w_;
  BenchServer server_;
  test::ScopedTransport transport_;
  FileList all_files_;
};

}  // namespace

int main(int argc, char** argv) {
  const Options opt = parse_options(argc, argv);
  std::printf("load average %s, %u cores; generating the workload (scale %.2f)...\n", load_average().c_str(), cores(),
              opt.scale);
  const Workload workload = make_workload(opt.scale);
  std::map<std::string, std::pair<std::size_t, std::uint64_t>> by_host;
  for (const auto& f : workload.files) {
    by_host[f.host].first += 1;
    by_host[f.host].second += f.content.size();
  }
  for (const auto& [host, entry] : by_host)
    std::printf("  %-34s %5zu files %8.1f MB\n", host.c_str(), entry.first, static_cast<double>(entry.second) / 1e6);
  fs::create_directories(opt.work);
  Bench bench(opt, workload);
  return bench.run();
}
