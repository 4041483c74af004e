// fetch_image over loopback TLS under the real host names: the media type rule, the 8 MiB
// boundary, status texts and the refusal of the vendor's hosts.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>

#include "lib/commands_image.hpp"
#include "lib/dispatcher_support.hpp"
#include "support/loopback_server.hpp"

namespace quorvane {
namespace {

using test::CommandRig;

class FetchImage : public ::testing::Test {
 protected:
  FetchImage() {
    auto& http = server_.http();
    const auto typed = [](const httplib::Request& req, httplib::Response& res) {
      res.set_content("PIC", req.get_param_value("t"));
    };
    http.Get("/img/typed", typed);
    http.Get("/api/img/typed", typed);  // a relative address lies under the API
    http.Get("/img/exact", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(kMaxImageBytes, 'x'), "image/png");
    });
    http.Get("/img/over", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(kMaxImageBytes + 1, 'x'), "image/png");
    });
    http.Get("/img/empty", [](const httplib::Request&, httplib::Response& res) { res.set_content("", "image/gif"); });
    http.Get("/img/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    http.Get("/img/same", [](const httplib::Request&, httplib::Response& res) { res.status = 304; });
    // A body with no length that never ends by itself (capped at 256 MiB).
    http.Get("/img/endless", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("image/png", [this](std::size_t, httplib::DataSink& sink) {
        static const std::string chunk(64 * 1024, 'x');
        if (endless_sent_ >= 256u * 1024 * 1024) {
          sink.done();
          return true;
        }
        if (!sink.write(chunk.data(), chunk.size())) return false;
        endless_sent_ += chunk.size();
        return true;
      });
    });
    server_.start();
    transport_.emplace(test::connect_all_known_hosts(server_));
  }

  static std::string own(std::string_view path) { return "https://cdn.quorvane.net" + std::string(path); }

  std::atomic<std::size_t> endless_sent_{0};
  test::LoopbackServer server_;
  std::optional<test::ScopedTransport> transport_;
  CommandRig rig_;  // API base: the maker's own address over HTTPS
};

TEST_F(FetchImage, MediaTypeIsTheHeaderOnlyWhenItIsAPrintableImageType) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"image/webp", "image/webp"}, {"image/svg%2Bxml", "image/svg+xml"},
      {"text/html", "image/png"},   {"IMAGE/PNG", "image/png"},
      {"image", "image/png"},       {"image/p%C3%A9", "image/png"},
  };
  for (const auto& [sent, used] : cases) {
    auto answer = rig_.call("fetch_image", {{"url", "https://cdn.quorvane.net/img/typed?t=" + sent}});
    ASSERT_TRUE(answer) << sent << ": " << answer.error();
    EXPECT_EQ(*answer, "data:" + used + ";base64,UElD") << sent;
  }
  EXPECT_EQ(rig_.call("fetch_image", {{"url", " img/typed?t=image/jpeg "}}).value(), "data:image/jpeg;base64,UElD");
  EXPECT_EQ(image_media_type(std::nullopt), "image/png");
  EXPECT_EQ(image_media_type("image/png\tx"), "image/png\tx");
}

TEST_F(FetchImage, EightMebibytesExactlyIsAcceptedOneMoreIsTooLarge) {
  auto exact = rig_.call("fetch_image", {{"url", own("/img/exact")}});
  ASSERT_TRUE(exact) << exact.error();
  EXPECT_EQ(exact->get<std::string>().size(),
            std::string("data:image/png;base64,").size() + 4 * (kMaxImageBytes / 3 + 1));
  EXPECT_EQ(rig_.call("fetch_image", {{"url", own("/img/over")}}).error(), "Зображення завелике");
  EXPECT_EQ(rig_.call("fetch_image", {{"url", own("/img/empty")}}).value(), "data:image/gif;base64,");
}

TEST_F(FetchImage, ReadingStopsJustPastTheLimit) {
  EXPECT_EQ(rig_.call("fetch_image", {{"url", own("/img/endless")}}).error(), "Зображення завелике");
  // What the sockets buffered beyond the limit is sent too, but nowhere near the whole body.
  EXPECT_LT(endless_sent_.load(), 64u * 1024 * 1024);
}

TEST_F(FetchImage, StatusAndSourceRefusals) {
  EXPECT_EQ(rig_.call("fetch_image", {{"url", own("/img/missing")}}).error(), "HTTP 404");
  EXPECT_EQ(rig_.call("fetch_image", {{"url", own("/img/same")}}).error(), "HTTP 304");
  const std::size_t before = server_.request_count();
  EXPECT_EQ(rig_.call("fetch_image", {{"url", "https://piston-data.mojang.com/img/typed?t=image/png"}}).error(),
            "Зображення дозволено лише з нашого сервера");
  auto foreign = rig_.call("fetch_image", {{"url", "https://foreign.example/img/typed"}});
  EXPECT_FALSE(foreign);
  EXPECT_EQ(server_.request_count(), before);
}

TEST(Base64, StandardAlphabetWithPadding) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"\xfb\xff", "+/8="}};
  for (const auto& [in, out] : cases) EXPECT_EQ(base64_encode(in), out);
}

}  // namespace
}  // namespace quorvane
