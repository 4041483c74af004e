// The download engine against a scripted raw HTTP server: batches, resume, status branches,
// final-host checks, retries, cancel, worker counts and the local store.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "download/download.hpp"
#include "support/loopback_server.hpp"
#include "support/raw_http_server.hpp"
#include "support/temp_dir.hpp"
#include "util/digest.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using test::RawHttpServer;
using test::RawRequest;
using test::RawResponse;

constexpr const char* kOwnHost = "cdn.quorvane.net";
constexpr const char* kVendorHost = "piston-data.mojang.com";

std::string make_content(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string out(size, '\0');
  for (auto& c : out) c = static_cast<char>(rng());
  return out;
}

ExpectedHash sha1_of(std::string_view content) { return {hash_bytes(content, HashKind::Sha1), HashKind::Sha1}; }

std::uint64_t existing_size(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

fs::path part_path(const DownloadTask& task) {
  fs::path part = task.dest;
  part += ".part";
  return part;
}

struct ProgressCall {
  std::uint64_t done, total, bytes, bytes_total;
  std::thread::id thread;
};

class ProgressLog {
 public:
  DownloadProgress callback() {
    return [this](std::uint64_t done, std::uint64_t total, std::uint64_t bytes, std::uint64_t bytes_total) {
      std::lock_guard lock(mutex_);
      calls_.push_back({done, total, bytes, bytes_total, std::this_thread::get_id()});
    };
  }
  std::vector<ProgressCall> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<ProgressCall> calls_;
};

// The pauses between attempts, in milliseconds, in the order they were asked for.
using Pauses = std::vector<std::int64_t>;

// A clock that records each pause and moves its time on by it at once, so retries take no real
// time. The workers of a batch pause on it from their own threads.
class PauseClock final : public Clock {
 public:
  time_point now() override {
    std::lock_guard lock(mutex_);
    return start_ + elapsed_;
  }
  void sleep_for(std::chrono::milliseconds duration) override {
    std::lock_guard lock(mutex_);
    elapsed_ += duration;
    pauses_.push_back(duration.count());
  }
  Pauses pauses() const {
    std::lock_guard lock(mutex_);
    return pauses_;
  }

 private:
  mutable std::mutex mutex_;
  time_point start_ = std::chrono::steady_clock::now();
  std::chrono::milliseconds elapsed_{0};
  Pauses pauses_;
};

// Serves named files under "/f/NAME", honouring Range, unless the test's handler answers.
class DownloadTest : public ::testing::Test {
 protected:
  using Override = std::function<std::optional<RawResponse>(const RawRequest&)>;

  void SetUp() override { start_server(1); }

  void start_server(std::uint64_t timeout_secs) {
    client_.reset();
    transport_.reset();
    server_ = std::make_unique<RawHttpServer>([this](const RawRequest& request) { return answer(request); });
    transport_ = std::make_unique<test::ScopedTransport>(
        std::vector<std::string>{server_->connect_to(kOwnHost, 80), server_->connect_to(kVendorHost, 80)});
    client_ = build_http_client("https://quorvane.net", timeout_secs).value();
    client_->cancel_with(cancel_);  // as the launch's and the update's clients do
  }

  RawResponse answer(const RawRequest& request) {
    Override custom;
    {
      std::lock_guard lock(mutex_);
      custom = override_;
    }
    if (custom)
      if (auto response = custom(request)) return *response;
    std::lock_guard lock(mutex_);
    const auto it = files_.find(request.target.substr(3));
    if (!request.target.starts_with("/f/") || it == files_.end()) return test::status_only(404);
    return test::serve_content(request, it->second);
  }

  // Registers a file on the server and returns a task for it.
  DownloadTask add_file(const std::string& name, std::string content, const char* host = kOwnHost) {
    DownloadTask task;
    task.size = content.size();
    task.url = std::string("http://") + host + "/f/" + name;
    task.dest = dir_ / "out" / name;
    task.hash = sha1_of(content);
    task.official = std::string_view(host) == kVendorHost;
    std::lock_guard lock(mutex_);
    files_[name] = std::move(content);
    return task;
  }

  const std::string& content(const std::string& name) {
    std::lock_guard lock(mutex_);
    return files_.at(name);
  }

  void set_override(Override handler) {
    std::lock_guard lock(mutex_);
    override_ = std::move(handler);
  }

  Result<DownloadSummary> run(std::vector<DownloadTask> tasks, unsigned workers = 8) {
    return download_all(*client_, std::move(tasks), workers, cancel_, progress_.callback(), clock_);
  }

  std::vector<RawRequest> requests_for(const std::string& name) const {
    std::vector<RawRequest> out;
    for (auto& request : server_->requests())
      if (request.target == "/f/" + name) out.push_back(request);
    return out;
  }

  // The Range header of each request for name, in order ("" for a request from the start).
  std::vector<std::string> ranges_asked(const std::string& name) const {
    std::vector<std::string> ranges;
    for (const auto& request : requests_for(name)) ranges.push_back(request.header("Range"));
    return ranges;
  }

  test::TempDir dir_;
  std::mutex mutex_;
  std::map<std::string, std::string> files_;
  Override override_;
  std::unique_ptr<RawHttpServer> server_;
  std::unique_ptr<test::ScopedTransport> transport_;
  HttpClientPtr client_;
  std::atomic<bool> cancel_{false};
  ProgressLog progress_;
  PauseClock clock_;
};

TEST_F(DownloadTest, FetchesABatchWithVerifiedFilesAndThrottledProgress) {
  std::vector<DownloadTask> tasks = {add_file("a.bin", make_content(1'500'000, 1)),
                                     add_file("b.bin", make_content(10, 2)),
                                     add_file("c.bin", make_content(700'000, 3), kVendorHost)};
  tasks[1].size.reset();  // a file without a known size adds nothing to bytes_total

  auto summary = run(tasks);

  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(*summary, (DownloadSummary{3, 0, 3, 2'200'010}));
  for (const char* name : {"a.bin", "b.bin", "c.bin"}) {
    EXPECT_EQ(test::read_file(dir_ / "out" / name), content(name)) << name;
    EXPECT_FALSE(fs::exists(dir_ / "out" / (std::string(name) + ".part"))) << name;
  }
  const auto calls = progress_.calls();
  ASSERT_FALSE(calls.empty());
  for (const auto& call : calls) {
    EXPECT_EQ(call.total, 3u);
    EXPECT_EQ(call.bytes_total, 2'200'000u);
    EXPECT_NE(call.thread, std::this_thread::get_id());
  }
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](auto& c) { return c.done == 3; }), 1);
  // At most one report per more than 512 KiB received, plus one per finished file.
  EXPECT_LE(calls.size(), 2'200'010u / 524'289u + 3u);
  EXPECT_GE(calls.size(), 4u);
}

// File names with spaces, on an own host and on a vendor host: fetched from the percent-encoded
// path (an already encoded space left as it is), the final host judged as for any address.
TEST_F(DownloadTest, AddressWithSpacesIsFetched) {
  auto mod = add_file("Some%20Mod%201.0.jar", make_content(3000, 7));
  mod.url = std::string("http://") + kOwnHost + "/f/Some Mod%201.0.jar";
  mod.dest = dir_ / "out" / "Some Mod 1.0.jar";
  auto vendor = add_file("Vendor%20File.jar", make_content(2000, 8), kVendorHost);
  vendor.url = std::string("http://") + kVendorHost + "/f/Vendor File.jar";
  vendor.dest = dir_ / "out" / "Vendor File.jar";

  auto summary = run({mod, vendor});

  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(test::read_file(mod.dest), content("Some%20Mod%201.0.jar"));
  EXPECT_EQ(test::read_file(vendor.dest), content("Vendor%20File.jar"));
}

TEST_F(DownloadTest, AllPresentBatchMakesNoRequestAndReportsOnceFromTheCaller) {
  auto present = add_file("present.bin", make_content(5000, 4));
  test::write_file(present.dest, content("present.bin"));
  // A copy in the local store with the right digest is copied in.
  auto copied = add_file("copied.bin", make_content(3000, 5));
  copied.local_source = dir_ / "store" / "copied.bin";
  test::write_file(*copied.local_source, content("copied.bin"));

  auto summary = run({present, copied});

  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(*summary, (DownloadSummary{2, 2, 0, 0}));
  EXPECT_EQ(server_->request_count(), 0u);
  EXPECT_EQ(test::read_file(copied.dest), content("copied.bin"));
  const auto calls = progress_.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].done, 2u);
  EXPECT_EQ(calls[0].total, 2u);
  EXPECT_EQ(calls[0].bytes, 0u);
  EXPECT_EQ(calls[0].bytes_total, 0u);
  EXPECT_EQ(calls[0].thread, std::this_thread::get_id());
}

TEST_F(DownloadTest, WrongLocalCopyIsDeletedAndTheFileDownloaded) {
  auto task = add_file("local.bin", make_content(4000, 6));
  task.local_source = dir_ / "store" / "local.bin";
  test::write_file(*task.local_source, "stale copy");
  std::optional<bool> dest_seen_at_request;
  set_override([&](const RawRequest&) -> std::optional<RawResponse> {
    dest_seen_at_request = fs::exists(task.dest);
    return std::nullopt;
  });

  auto summary = run({task});

  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(*summary, (DownloadSummary{1, 0, 1, 4000}));
  EXPECT_EQ(dest_seen_at_request, std::optional<bool>(false));
  EXPECT_EQ(test::read_file(task.dest), content("local.bin"));
}

TEST_F(DownloadTest, PartFileIsResumedOrRestartedByItsLength) {
  const std::string data = make_content(300'000, 7);
  struct Case {
    const char* name;
    std::size_t part_length;
    std::string expected_range;
    std::uint64_t expected_bytes;  // a resumed attempt counts the part's length too
  };
  const Case cases[] = {
      {"resume.bin", 100'000, "bytes=100000-", 300'000},
      {"longer.bin", 300'001, "", 300'000},           // longer than the known size: deleted, no Range
      {"complete.bin", 300'000, "bytes=300000-", 0},  // exactly the size: 416, straight to the digest check
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto task = add_file(c.name, data);
    std::string part_content = data.substr(0, std::min(c.part_length, data.size()));
    part_content.resize(c.part_length, 'x');
    test::write_file(part_path(task), part_content);

    auto summary = run({task});

    ASSERT_TRUE(summary) << summary.error();
    EXPECT_EQ(test::read_file(task.dest), data);
    const auto requests = requests_for(c.name);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Range"), c.expected_range);
    EXPECT_EQ(summary->bytes, c.expected_bytes);
  }
}

// A verified file takes the place of whatever stood at the destination, a folder included
// when it is empty.
TEST_F(DownloadTest, VerifiedFileReplacesTheDestination) {
  const std::string data = make_content(3000, 18);
  const auto stale_file = [](const DownloadTask& task) { test::write_file(task.dest, "stale"); };
  const auto empty_folder = [](const DownloadTask& task) { fs::create_directories(task.dest); };
  const auto link_to_file = [this](const DownloadTask& task) {
    test::write_file(dir_ / "elsewhere", "untouched");
    fs::create_directories(task.dest.parent_path());
    fs::create_symlink(dir_ / "elsewhere", task.dest);
  };
  const std::vector<std::pair<std::string, std::function<void(const DownloadTask&)>>> cases = {
      {"stale.bin", stale_file}, {"folder.bin", empty_folder}, {"link.bin", link_to_file}};
  for (const auto& [name, prepare] : cases) {
    SCOPED_TRACE(name);
    auto task = add_file(name, data);
    prepare(task);

    auto summary = run({task});

    ASSERT_TRUE(summary) << summary.error();
    EXPECT_FALSE(fs::is_symlink(task.dest));
    EXPECT_EQ(test::read_file(task.dest), data);
    EXPECT_FALSE(fs::exists(part_path(task)));
  }
  EXPECT_EQ(test::read_file(dir_ / "elsewhere"), "untouched");
}

TEST_F(DownloadTest, ServerIgnoringRangeGetsThePartRewrittenFromTheStart) {
  auto task = add_file("ignored.bin", make_content(200'000, 8));
  test::write_file(part_path(task), std::string(50'000, 'z'));
  set_override(
      [&](const RawRequest&) -> std::optional<RawResponse> { return test::serve_whole(content("ignored.bin")); });

  auto summary = run({task});

  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(requests_for("ignored.bin").at(0).header("Range"), "bytes=50000-");
  EXPECT_EQ(test::read_file(task.dest), content("ignored.bin"));
  EXPECT_EQ(summary->bytes, 200'000u);
}

TEST_F(DownloadTest, DigestMismatchDeletesThePartAndTheRetryStartsFromZero) {
  auto task = add_file("flaky.bin", make_content(64'000, 9));
  std::atomic<int> served{0};
  set_override([&](const RawRequest&) -> std::optional<RawResponse> {
    if (served++ == 0) return test::serve_whole(make_content(64'000, 99));
    return std::nullopt;
  });

  auto summary = run({task});

  ASSERT_TRUE(summary) << summary.error();
  const auto requests = requests_for("flaky.bin");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].header("Range"), "");
  EXPECT_EQ(test::read_file(task.dest), content("flaky.bin"));
  EXPECT_EQ(clock_.pauses(), (Pauses{400}));
}

TEST_F(DownloadTest, BodyDroppedMidwayIsResumedByTheNextAttempt) {
  auto task = add_file("dropped.bin", make_content(400'000, 10));
  std::atomic<int> served{0};
  set_override([&](const RawRequest&) -> std::optional<RawResponse> {
    if (served++ > 0) return std::nullopt;
    RawResponse response = test::serve_whole(content("dropped.bin"));
    response.stall_at = 150'000;
    response.close_after = true;
    return response;
  });

  auto summary = run({task});

  ASSERT_TRUE(summary) << summary.error();
  const auto requests = requests_for("dropped.bin");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].header("Range"), "bytes=150000-");
  EXPECT_EQ(test::read_file(task.dest), content("dropped.bin"));
  EXPECT_EQ(clock_.pauses(), (Pauses{400}));
}

TEST_F(DownloadTest, StalledBodyFailsAfterTheTimeOutAndTheRetryResumes) {
  auto task = add_file("stall.bin", make_content(300'000, 11));
  std::atomic<int> served{0};
  set_override([&](const RawRequest&) -> std::optional<RawResponse> {
    if (served++ > 0) return std::nullopt;
    RawResponse response = test::serve_whole(content("stall.bin"));
    response.stall_at = 200'000;
    response.stall_for = std::chrono::milliseconds(1600);  // longer than the client's 1 s
    response.close_after = true;
    return response;
  });

  auto summary = run({task});

  ASSERT_TRUE(summary) << summary.error();
  const auto requests = requests_for("stall.bin");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].header("Range"), "bytes=200000-");
  EXPECT_EQ(test::read_file(task.dest), content("stall.bin"));
  EXPECT_EQ(clock_.pauses(), (Pauses{400}));
}

TEST_F(DownloadTest, SlowTransferThatKeepsReceivingOutlastsTheTimeOut) {
  auto task = add_file("slow.bin", make_content(25'000, 17));
  set_override([&](const RawRequest&) -> std::optional<RawResponse> {
    RawResponse response = test::serve_whole(content("slow.bin"));
    response.piece = 1000;
    response.piece_every = std::chrono::milliseconds(80);  // 25 pieces: about 2 s against the client's 1 s
    return response;
  });

  const auto started = std::chrono::steady_clock::now();
  auto summary = run({task});

  ASSERT_TRUE(summary) << summary.error();
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1500));
  EXPECT_EQ(requests_for("slow.bin").size(), 1u);
  EXPECT_EQ(test::read_file(task.dest), content("slow.bin"));
}

TEST_F(DownloadTest, CancelDuringTheBodyEndsTheBatchAndKeepsThePart) {
  auto task = add_file("cancel.bin", make_content(1'000'000, 12));
  std::atomic<int> served{0};
  set_override([&](const RawRequest&) -> std::optional<RawResponse> {
    if (served++ > 0) return std::nullopt;
    RawResponse response = test::serve_whole(content("cancel.bin"));
    response.stall_at = 900'000;
    response.stall_for = std::chrono::milliseconds(3000);
    return response;
  });
  std::uint64_t cancelled_at = 0;
  const DownloadProgress cancel_on_bytes = [&](std::uint64_t, std::uint64_t, std::uint64_t bytes, std::uint64_t) {
    if (bytes == 0 || cancel_) return;
    cancelled_at = bytes;
    cancel_ = true;
  };

  auto cancelled = download_all(*client_, {task}, 8, cancel_, cancel_on_bytes, clock_);

  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), "Скасовано");
  EXPECT_EQ(server_->request_count(), 1u);
  EXPECT_TRUE(clock_.pauses().empty()) << "a cancelled attempt is not retried after a pause";
  // The first report comes after more than 512 KiB; no more than one read's worth follows it.
  const auto kept = fs::file_size(part_path(task));
  EXPECT_GE(cancelled_at, 524'289u);
  EXPECT_GE(kept, cancelled_at);
  EXPECT_LE(kept, cancelled_at + 131'072u);

  cancel_ = false;
  auto resumed = run({task});
  ASSERT_TRUE(resumed) << resumed.error();
  EXPECT_EQ(requests_for("cancel.bin").at(1).header("Range"), "bytes=" + std::to_string(kept) + "-");
  EXPECT_EQ(test::read_file(task.dest), content("cancel.bin"));
}

// With the installers' 900 s time-out, a transfer that stalls must still end soon after a
// cancel, and keep what it received for the next launch to resume from.
TEST_F(DownloadTest, CancelEndsAStalledTransferWithinASecondAndKeepsThePart) {
  start_server(900);
  auto task = add_file("stalled.bin", make_content(300'000, 13));
  std::atomic<int> served{0};
  set_override([&](const RawRequest&) -> std::optional<RawResponse> {
    if (served++ > 0) return std::nullopt;
    RawResponse response = test::serve_whole(content("stalled.bin"));
    response.stall_at = 200'000;
    response.stall_for = std::chrono::seconds(60);
    return response;
  });
  std::chrono::steady_clock::time_point raised;
  std::thread canceller([&] {
    // The part file shows the transfer under way; then it stalls.
    for (int i = 0; i < 1000 && existing_size(part_path(task)) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    raised = std::chrono::steady_clock::now();
    cancel_ = true;
  });

  auto cancelled = run({task});
  const auto took = std::chrono::steady_clock::now() - raised;
  canceller.join();

  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), "Скасовано");
  EXPECT_LT(took, std::chrono::milliseconds(1000));
  EXPECT_EQ(existing_size(part_path(task)), 200'000u) << "every byte received is kept";
  cancel_ = false;
  auto resumed = run({task});
  ASSERT_TRUE(resumed) << resumed.error();
  EXPECT_EQ(ranges_asked("stalled.bin"), (std::vector<std::string>{"", "bytes=200000-"}));
  EXPECT_EQ(test::read_file(task.dest), content("stalled.bin"));
}

// A body that goes on past the size the manifest gives cannot be the file: it is cut off at the
// size, its part removed, and the attempt fails as a wrong file does; the disk never holds more.
TEST_F(DownloadTest, BodyLongerThanTheKnownSizeIsCutOffAsAWrongFile) {
  constexpr std::uint64_t kSize = 2'000'000;
  auto fresh = add_file("endless.bin", make_content(kSize, 14));
  auto resumed = add_file("endless-resumed.bin", make_content(kSize, 15));
  fs::create_directories(resumed.dest.parent_path());
  test::write_file(part_path(resumed), content("endless-resumed.bin").substr(0, 400'000));
  set_override([&](const RawRequest& request) -> std::optional<RawResponse> {
    RawResponse response;
    response.status = request.header("Range").empty() ? 200 : 206;
    response.body = content(request.target.substr(3));
    response.endless = true;
    return response;
  });

  for (const auto* task : {&fresh, &resumed}) {
    SCOPED_TRACE(task->dest.filename().string());
    std::uint64_t largest_part = 0;
    // Reports come from the one worker, after each 512 KiB written. Past twice the size the
    // disk is plainly filling: the cancel then ends the batch, so the test fails instead of it.
    const DownloadProgress watch = [&](std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t) {
      largest_part = std::max(largest_part, existing_size(part_path(*task)));
      if (largest_part > 2 * kSize) cancel_ = true;
    };
    PauseClock clock;
    auto summary = download_all(*client_, {*task}, 1, cancel_, watch, clock);
    cancel_ = false;
    EXPECT_EQ(clock.pauses(), (Pauses{400, 800, 1200}));
    ASSERT_FALSE(summary);
    EXPECT_EQ(summary.error(), "Не вдалося завантажити файл " + task->dest.filename().string() +
                                   ": хеш не збігається (SHA-1), файл видалено");
    EXPECT_LE(largest_part, kSize);
    EXPECT_FALSE(fs::exists(part_path(*task)));
    EXPECT_FALSE(fs::exists(task->dest));
  }
  EXPECT_EQ(ranges_asked("endless-resumed.bin"), (std::vector<std::string>{"bytes=400000-", "", ""}));
}

TEST_F(DownloadTest, CancelBeforeTheBatchMakesNoRequest) {
  cancel_ = true;
  auto result = run({add_file("never.bin", "x")});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Скасовано");
  EXPECT_EQ(server_->request_count(), 0u);
}

TEST_F(DownloadTest, FailedTasksGiveTheFirstErrorAfterThreeAttempts) {
  // Each case is its own single-worker batch on a clock of its own; they run side by side to
  // share the stalls' waits.
  struct Case {
    std::string name;
    std::string url;
    bool official;
    std::string expected;
    std::string dest_name = {};  // the case's name when empty
    void (*prepare)(const DownloadTask&) = nullptr;
  };
  const std::string data = make_content(2000, 13);
  add_file("wrong.bin", make_content(2000, 14));
  set_override([&](const RawRequest& request) -> std::optional<RawResponse> {
    if (request.target == "/f/status503.bin") return test::status_only(503);
    if (request.target == "/f/to-own.bin") return test::redirect_to("http://cdn.quorvane.net/f/x");
    if (request.target == "/f/to-vendor.bin") return test::redirect_to("http://piston-data.mojang.com/f/x");
    if (request.target == "/f/x" || request.target == "/f/full.bin") return test::serve_whole(data);
    if (request.target == "/f/busy.bin") return test::serve_content(request, data);
    if (request.target == "/f/stalls.bin") {
      // Every answer stops after 500 bytes for longer than the client's 1 s.
      RawResponse response = test::serve_content(request, data);
      response.stall_at = 500;
      response.stall_for = std::chrono::milliseconds(1500);
      response.close_after = true;
      return response;
    }
    return std::nullopt;
  });
  const std::vector<Case> cases = {
      {"missing.bin", "http://cdn.quorvane.net/f/missing.bin", false,
       "Не вдалося завантажити файл missing.bin: файл відсутній на сервері (404)"},
      {"status503.bin", "http://cdn.quorvane.net/f/status503.bin", false,
       "Не вдалося завантажити файл status503.bin: HTTP 503"},
      {"to-own.bin", "http://piston-data.mojang.com/f/to-own.bin", true,
       "Не вдалося завантажити файл to-own.bin: відхилено джерело cdn.quorvane.net"},
      {"to-vendor.bin", "http://cdn.quorvane.net/f/to-vendor.bin", false,
       "Не вдалося завантажити файл to-vendor.bin: відхилено джерело piston-data.mojang.com"},
      {"wrong.bin", "http://cdn.quorvane.net/f/wrong.bin", false,
       "Не вдалося завантажити файл wrong.bin: хеш не збігається (SHA-1), файл видалено"},
      {"stalls.bin", "http://cdn.quorvane.net/f/stalls.bin", false,
       "Не вдалося завантажити файл stalls.bin: обрив з'єднання: operation timed out: no data for 1 s"},
      // A destination name that is not UTF-8 is named with U+FFFD in place of the broken byte.
      {"label.bin", "http://cdn.quorvane.net/f/label.bin", false,
       "Не вдалося завантажити файл bad\xEF\xBF\xBD.bin: файл відсутній на сервері (404)", "bad\xFF.bin"},
      // The part file's writes fail: the system's text, not a broken connection.
      {"full.bin",
       "http://cdn.quorvane.net/f/full.bin",
       false,
       "Не вдалося завантажити файл full.bin: No space left on device (os error 28)",
       {},
       [](const DownloadTask& task) { fs::create_symlink("/dev/full", part_path(task)); }},
      // A verified file cannot take the place of a folder with files in it; the part stays, so
      // the retries ask from its end.
      {"busy.bin",
       "http://cdn.quorvane.net/f/busy.bin",
       false,
       "Не вдалося завантажити файл busy.bin: не вдалося замінити файл: Directory not empty (os error 39)",
       {},
       [](const DownloadTask& task) { test::write_file(task.dest / "inside", "kept"); }},
  };
  std::deque<PauseClock> clocks(cases.size());
  std::vector<std::future<Result<DownloadSummary>>> outcomes;
  std::vector<DownloadTask> followers;
  for (const auto& c : cases) {
    DownloadTask task{std::nullopt,  c.url,        dir_ / c.name / (c.dest_name.empty() ? c.name : c.dest_name),
                      sha1_of(data), std::nullopt, c.official};
    if (c.prepare) {
      fs::create_directories(task.dest.parent_path());
      c.prepare(task);
    }
    // A second task behind the failing one is never claimed by the single worker.
    DownloadTask follower = add_file("follow-" + c.name, "follower");
    follower.dest = dir_ / c.name / "follower";
    followers.push_back(follower);
    PauseClock& clock = clocks[outcomes.size()];
    outcomes.push_back(std::async(std::launch::async, [this, task, follower, &clock] {
      std::atomic<bool> no_cancel{false};
      return download_all(*client_, {task, follower}, 1, no_cancel, [](auto...) {}, clock);
    }));
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    auto result = outcomes[i].get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), cases[i].expected);
    EXPECT_EQ(requests_for(cases[i].name).size(), 3u);
    // The last failed attempt pauses too, before the failure is recorded.
    EXPECT_EQ(clocks[i].pauses(), (Pauses{400, 800, 1200}));
    EXPECT_TRUE(requests_for("follow-" + cases[i].name).empty());
    EXPECT_FALSE(fs::exists(followers[i].dest));
  }
  EXPECT_FALSE(fs::exists(dir_ / "wrong.bin" / "wrong.bin.part"));
  // Each stalled attempt resumed from what the one before it had written, and the part stays.
  EXPECT_EQ(ranges_asked("stalls.bin"), (std::vector<std::string>{"", "bytes=500-", "bytes=1000-"}));
  EXPECT_EQ(fs::file_size(dir_ / "stalls.bin" / "stalls.bin.part"), 1500u);
  EXPECT_EQ(ranges_asked("busy.bin"), (std::vector<std::string>{"", "bytes=2000-", "bytes=2000-"}));
  EXPECT_EQ(test::read_file(dir_ / "busy.bin" / "busy.bin" / "inside"), "kept");
}

TEST_F(DownloadTest, WorkerCountIsClampedToQueueAndLimits) {
  struct Case {
    unsigned wanted;
    int files;
    std::uint64_t expected;
  };
  for (const Case c : {Case{0, 5, 1}, Case{8, 3, 3}, Case{20, 40, 16}}) {
    SCOPED_TRACE(testing::Message() << c.wanted << " wanted, " << c.files << " files");
    start_server(5);
    set_override([&](const RawRequest& request) -> std::optional<RawResponse> {
      std::lock_guard lock(mutex_);
      RawResponse response = test::serve_content(request, files_.at(request.target.substr(3)));
      response.delay = std::chrono::milliseconds(100);
      return response;
    });
    std::vector<DownloadTask> tasks;
    for (int i = 0; i < c.files; ++i)
      tasks.push_back(add_file("w" + std::to_string(c.wanted) + "-" + std::to_string(i), make_content(100, i)));

    auto summary = run(tasks, c.wanted);

    ASSERT_TRUE(summary) << summary.error();
    EXPECT_EQ(server_->peak_requests(), c.expected);
    EXPECT_EQ(server_->peak_connections(), c.expected);
    // Kept-alive connections: never more than one per worker.
    EXPECT_LE(server_->connections_accepted(), c.expected);
  }
}

TEST_F(DownloadTest, TasksSharingADestinationAreFetchedOnce) {
  auto task = add_file("same.bin", make_content(50'000, 15));
  std::atomic<int> in_flight{0}, overlapped{0};
  set_override([&](const RawRequest&) -> std::optional<RawResponse> {
    if (++in_flight > 1) ++overlapped;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    --in_flight;
    return std::nullopt;
  });

  auto summary = run({task, task, task});

  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(*summary, (DownloadSummary{3, 0, 3, 50'000}));
  EXPECT_EQ(requests_for("same.bin").size(), 1u);
  EXPECT_EQ(overlapped.load(), 0);
  EXPECT_EQ(test::read_file(task.dest), content("same.bin"));
  const auto calls = progress_.calls();
  EXPECT_EQ(calls.back().done, 3u);
}

// The pre-check hashes present files on many threads at once; what the batch does with the
// answers must still follow the tasks' order.
TEST_F(DownloadTest, ManyPresentFilesKeepTheQueueOrderCountsAndProgressOfTheWalk) {
  // Positions of the files that are not present.
  constexpr std::size_t kCorrupted[] = {3, 200};
  constexpr std::size_t kMissing[] = {0, 17, 150, 299};
  constexpr std::size_t kStoreCopy = 100;       // missing, with the right copy in the local store
  constexpr std::size_t kStaleStoreCopy = 250;  // missing, with a wrong copy in the local store
  std::vector<DownloadTask> tasks;
  std::vector<std::string> expected_requests;
  std::uint64_t queued_bytes = 0;
  for (std::size_t i = 0; i < 300; ++i) {
    const std::string name = "p" + std::to_string(i);
    auto task = add_file(name, make_content(500 + i * 7, static_cast<unsigned>(i)));
    const auto in = [i](const auto& positions) { return std::ranges::find(positions, i) != std::end(positions); };
    if (i == kStoreCopy || i == kStaleStoreCopy) {
      task.local_source = dir_ / "store" / name;
      test::write_file(*task.local_source, i == kStoreCopy ? content(name) : "stale");
    } else if (in(kCorrupted)) {
      test::write_file(task.dest, "corrupted");
    } else if (!in(kMissing)) {
      test::write_file(task.dest, content(name));
    }
    if (in(kCorrupted) || in(kMissing) || i == kStaleStoreCopy) {
      expected_requests.push_back("/f/" + name);
      queued_bytes += *task.size;
    }
    tasks.push_back(task);
  }

  auto summary = run(tasks, 1);

  ASSERT_TRUE(summary) << summary.error();
  const std::uint64_t queued = expected_requests.size();
  EXPECT_EQ(*summary, (DownloadSummary{300, 300 - queued, queued, queued_bytes}));
  std::vector<std::string> targets;
  for (const auto& request : server_->requests()) targets.push_back(request.target);
  EXPECT_EQ(targets, expected_requests);
  // One worker and small files: one report per finished file, in the queue's order.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> expected_calls, calls;
  std::uint64_t bytes = 0;
  for (std::size_t k = 0; k < queued; ++k) {
    bytes += content(expected_requests[k].substr(3)).size();
    expected_calls.emplace_back(300 - queued + k + 1, bytes);
  }
  for (const auto& call : progress_.calls()) {
    EXPECT_EQ(call.total, 300u);
    EXPECT_EQ(call.bytes_total, queued_bytes);
    calls.emplace_back(call.done, call.bytes);
  }
  EXPECT_EQ(calls, expected_calls);
  for (const auto& task : tasks) EXPECT_TRUE(file_has_hash(task.dest, task.hash)) << task.dest;
}

TEST_F(DownloadTest, FirstFailingTaskInTheGivenOrderNamesTheBatchError) {
  std::vector<DownloadTask> tasks;
  for (int i = 0; i < 120; ++i) {
    const std::string name = "e" + std::to_string(i);
    auto task = add_file(name, make_content(300, static_cast<unsigned>(i)));
    if (i == 40 || i == 90)
      task.url = "http://cdn.quorvane.net/f/gone-" + name;
    else
      test::write_file(task.dest, content(name));
    tasks.push_back(task);
  }

  auto result = run(tasks, 1);

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Не вдалося завантажити файл e40: файл відсутній на сервері (404)");
  EXPECT_EQ(requests_for("gone-e40").size(), 3u);
  EXPECT_EQ(clock_.pauses(), (Pauses{400, 800, 1200}));
  EXPECT_TRUE(requests_for("gone-e90").empty());
}

TEST_F(DownloadTest, LocalCopyOverADestinationIsSeenByLaterTasksForIt) {
  // A wrong store copy replaces an old file and is then deleted, so a later task that wants the
  // old file finds nothing and fetches it, although that file was there when the batch began.
  auto old_file = add_file("old.bin", make_content(2000, 21));
  test::write_file(old_file.dest, content("old.bin"));
  auto stale_copy = add_file("new.bin", make_content(2000, 22));
  stale_copy.dest = old_file.dest;
  stale_copy.local_source = dir_ / "store" / "new.bin";
  test::write_file(*stale_copy.local_source, "stale");
  // A good store copy written for one task makes a later task for the same file present.
  auto stored = add_file("stored.bin", make_content(2000, 23));
  stored.local_source = dir_ / "store" / "stored.bin";
  test::write_file(*stored.local_source, content("stored.bin"));

  // A large present file first holds the walk back while the later files are hashed.
  auto large = add_file("large.bin", make_content(32'000'000, 24));
  test::write_file(large.dest, content("large.bin"));

  auto summary = run({large, stale_copy, stored, old_file, stored}, 1);

  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(*summary, (DownloadSummary{5, 3, 2, 4000}));
  EXPECT_EQ(requests_for("new.bin").size(), 1u);
  EXPECT_EQ(requests_for("old.bin").size(), 1u);
  EXPECT_TRUE(requests_for("stored.bin").empty());
  EXPECT_TRUE(file_has_hash(old_file.dest, old_file.hash));
}

TEST_F(DownloadTest, CancelWhileAPresentFileIsHashedStopsTheWalkAfterIt) {
  // Task 21's destination is a pipe: hashing it waits until the test has written and closed it.
  // Task 20 is copied in from the store first, so its file shows the walk has reached task 21.
  std::vector<DownloadTask> tasks;
  for (int i = 0; i < 60; ++i) {
    const std::string name = "c" + std::to_string(i);
    auto task = add_file(name, make_content(400, static_cast<unsigned>(i)));
    if (i < 20) test::write_file(task.dest, content(name));
    if (i == 20 || i > 21) {
      task.local_source = dir_ / "store" / name;
      test::write_file(*task.local_source, content(name));
    }
    tasks.push_back(task);
  }
  const fs::path pipe = tasks[21].dest;
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

  auto outcome = std::async(std::launch::async, [&] { return run(tasks, 1); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int writer = -1;
  while (writer < 0 && std::chrono::steady_clock::now() < deadline) {
    // Opening the write end without blocking works only once the hashing has opened the other.
    if (fs::exists(tasks[20].dest)) writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const bool reached_pipe = writer >= 0;
  cancel_ = true;
  if (!reached_pipe) writer = ::open(pipe.c_str(), O_RDWR | O_CLOEXEC);  // never leaves a hasher waiting
  EXPECT_EQ(::write(writer, "x", 1), 1);
  ::close(writer);
  EXPECT_TRUE(reached_pipe) << "task 20 was not copied in before task 21 was hashed";

  auto result = outcome.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Скасовано");
  EXPECT_EQ(server_->request_count(), 0u);
  EXPECT_TRUE(progress_.calls().empty());
  EXPECT_TRUE(file_has_hash(tasks[20].dest, tasks[20].hash));
  for (int i = 22; i < 60; ++i) EXPECT_FALSE(fs::exists(tasks[i].dest)) << i;
}

TEST_F(DownloadTest, FetchVerifiedChecksStatusAndDigest) {
  const std::string body = make_content(3000, 16);
  add_file("meta.json", body);
  const std::string url = "http://cdn.quorvane.net/f/meta.json";
  set_override([](const RawRequest& request) -> std::optional<RawResponse> {
    if (request.target == "/f/broken.json") return test::status_only(500);
    return std::nullopt;
  });

  auto good = fetch_verified(*client_, url, sha1_of(body));
  ASSERT_TRUE(good) << good.error();
  EXPECT_EQ(*good, body);

  auto mismatch = fetch_verified(*client_, url, sha1_of("other"));
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error(), "хеш не збігається для " + url);

  const std::string broken = "http://cdn.quorvane.net/f/broken.json";
  auto status = fetch_verified(*client_, broken, sha1_of(body));
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "HTTP 500 для " + broken);
}

// A metadata file is held in memory whole, so a body without end stops at the limit.
TEST_F(DownloadTest, FetchVerifiedStopsAnEndlessBodyAtTheLimit) {
  set_override([](const RawRequest&) -> std::optional<RawResponse> {
    RawResponse endless;
    endless.body = std::string(256 * 1024, '{');
    endless.endless = true;
    return endless;
  });
  auto endless = fetch_verified(*client_, "http://cdn.quorvane.net/f/endless.json", sha1_of(""));
  ASSERT_FALSE(endless);
  EXPECT_EQ(endless.error(), "the answer is longer than " + std::to_string(kJsonAnswerLimit) + " bytes");
}

}  // namespace
}  // namespace quorvane
