// What installers share: download batches as progress stages, the cancel check, error texts.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "install/install_context.hpp"
#include "support/loopback_server.hpp"
#include "support/raw_http_server.hpp"
#include "support/temp_dir.hpp"
#include "util/digest.hpp"
#include "util/json.hpp"

namespace quorvane {
namespace {

using Report = std::tuple<std::string, std::string, std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t>;

// Keeps a copy of each progress report in arrival order. The callback captures this recorder by
// pointer, so the recorder must outlive it.
struct StageRecorder {
  std::mutex mutex;
  std::vector<Report> reports;
  StageProgress callback() {
    return [this](std::string_view stage, std::string_view message, std::uint64_t done, std::uint64_t total,
                  std::uint64_t bytes, std::uint64_t bytes_total) {
      // Appending under the lock keeps the vector intact if workers report at the same time.
      std::lock_guard lock(mutex);
      reports.emplace_back(std::string(stage), std::string(message), done, total, bytes, bytes_total);
    };
  }
};

TEST(InstallContextTest, DownloadStageRunsEightWorkersAndReportsUnderItsLabel) {
  test::TempDir dir;
  test::RawHttpServer server([](const test::RawRequest& request) {
    auto response = test::serve_whole("file " + request.target);
    // Holding each reply for 100 ms makes requests overlap; with instant replies the peak could
    // stay below the worker count.
    response.delay = std::chrono::milliseconds(100);
    return response;
  });
  test::ScopedTransport transport({server.connect_to("cdn.quorvane.net", 80)});
  auto client = build_http_client("https://quorvane.net", 5).value();
  std::atomic<bool> cancel{false};
  StageRecorder recorder;
  const StageProgress progress = recorder.callback();
  const InstallContext ctx{"https://quorvane.net", *client, cancel, progress};

  std::vector<DownloadTask> tasks;
  // Twelve tasks exceed the eight workers, so the peak shows the limit and not the number of
  // files.
  for (int i = 0; i < 12; ++i) {
    const std::string target = "/f/" + std::to_string(i);
    // Must equal what the server handler builds from the same target, since the size and SHA-256
    // below come from it.
    const std::string body = "file " + target;
    tasks.push_back({body.size(),
                     "http://cdn.quorvane.net" + target,
                     dir / std::to_string(i),
                     {hash_bytes(body, HashKind::Sha256), HashKind::Sha256},
                     std::nullopt,
                     false});
  }
  auto summary = download_stage(ctx, stage::kFiles, "Файли збірки", tasks);

  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(server.peak_requests(), 8u);
  // Without this check the loop below would pass on an empty list.
  ASSERT_FALSE(recorder.reports.empty());
  for (const auto& [stage, message, done, total, bytes, bytes_total] : recorder.reports) {
    EXPECT_EQ(stage, "files");
    EXPECT_EQ(message, "Файли збірки");
    EXPECT_EQ(total, 12u);
    // Ten 9-byte bodies and two 10-byte ones: 90 + 20 = 110, expected in every report from the
    // first on.
    EXPECT_EQ(bytes_total, 10 * 9u + 2 * 10u);  // "file /f/0" to "file /f/11"
  }

  // Run again: everything is present, one report with the counts passed on unchanged.
  recorder.reports.clear();
  ASSERT_TRUE(download_stage(ctx, stage::kGame, "Ресурси гри", tasks));
  // Present files count as done, 12 of 12, but add nothing to the byte counts. Comparing the whole
  // vector also catches an extra report.
  EXPECT_EQ(recorder.reports, (std::vector<Report>{{"game", "Ресурси гри", 12, 12, 0, 0}}));

  // The context was built earlier yet sees this change, because it refers to the flag. The files
  // are still present, so cancellation must win even with nothing to download.
  cancel = true;
  EXPECT_EQ(check_cancelled(ctx), Result<>(fail("Скасовано")));
  EXPECT_EQ(download_stage(ctx, stage::kGame, "Ресурси гри", tasks).error(), "Скасовано");
}

TEST(InstallContextTest, FileSystemErrorIsTheSystemsOwnText) {
  // ENOENT is 2 on Linux, which gives the number in the text.
  EXPECT_EQ(install_io_error_text(std::make_error_code(std::errc::no_such_file_or_directory)),
            "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace quorvane
