// The HTTP client against loopback HTTPS servers under the real host names: user agent,
// redirects and their policy, credentials across hosts, method rewriting, time-outs, stalls,
// certificates, schemes and connection reuse.
#include "util/http.hpp"

#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <condition_variable>
#include <thread>

#include "support/loopback_port.hpp"
#include "support/loopback_server.hpp"
#include "support/raw_http_server.hpp"
#include "util/build_info.hpp"
#include "util/progress.hpp"

namespace quorvane {
namespace {

using test::LoopbackServer;
using test::ScopedTransport;
using namespace std::chrono_literals;

const std::string kDomain = kMakerDomain;
const std::string kOwn = "https://" + kDomain;
const std::string kCdn = "https://cdn." + kDomain;
const char* const kRedirectText = "Сервер переадресував на стороннє джерело — завантаження відхилено.";
const char* const kTimeoutText = "Сервер не відповідає (тайм-аут). Спробуйте пізніше.";
const char* const kConnectText = "Немає з'єднання з сервером Quorvane. Перевірте інтернет.";

// Lets a handler hold its answer back until the test is over (bounded, so servers always stop).
class Gate {
 public:
  void wait() {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, 10s, [&] { return open_; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

// A gate that opens when the test ends, declared after the server so it opens first.
struct GateOpener {
  Gate& gate;
  ~GateOpener() { gate.open(); }
};

HttpClientPtr client(std::uint64_t timeout_secs = 10, std::string_view base = kOwn) {
  auto built = build_http_client(base, timeout_secs);
  if (!built) throw std::runtime_error(built.error());
  return *built;
}

void redirect(httplib::Response& res, int status, const std::string& location) {
  res.status = status;
  res.set_header("Location", location);
}

class HttpClientTest : public ::testing::Test {
 protected:
  HttpClientTest() {
    server.http().Get("/ok",
                      [](const httplib::Request&, httplib::Response& res) { res.set_content("hello", "text/plain"); });
    server.http().Get("/to", [](const httplib::Request& req, httplib::Response& res) {
      redirect(res, 302, req.get_param_value("url"));
    });
    server.start();
    transport.emplace(test::connect_all_known_hosts(server));
  }

  LoopbackServer server;
  std::optional<ScopedTransport> transport;
};

TEST_F(HttpClientTest, SendsTheUserAgentAndTheRealHostName) {
  auto answer = client()->get(kOwn + "/ok");
  ASSERT_TRUE(answer) << answer.error().description;
  EXPECT_EQ(answer->status(), 200);
  EXPECT_EQ(answer->read_all(kJsonAnswerLimit).value(), "hello");
  auto log = server.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].header("User-Agent"), "Quorvane-Launcher/0.6.2");
  EXPECT_EQ(log[0].host, kDomain);
}

TEST_F(HttpClientTest, FollowsFiveRedirectsAndRefusesTheSixth) {
  LoopbackServer chain;
  chain.http().Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    const int left = std::stoi(req.matches[1]);
    if (left == 0) return res.set_content("end", "text/plain");
    redirect(res, 302, "/hop/" + std::to_string(left - 1));
  });
  chain.start();
  ScopedTransport to_chain({chain.connect_to(kDomain, 443)});

  auto five = client()->get(kOwn + "/hop/5");
  ASSERT_TRUE(five) << five.error().description;
  EXPECT_EQ(five->status(), 200);
  EXPECT_EQ(five->final_url(), kOwn + "/hop/0");
  EXPECT_EQ(chain.request_count(), 6u);

  auto six = client()->get(kOwn + "/hop/6");
  ASSERT_FALSE(six);
  EXPECT_EQ(six.error().kind, TransportErrorKind::Redirect);
  EXPECT_EQ(six.error().description, "too many redirects");
  EXPECT_EQ(network_error_text(six.error()), kRedirectText);
  EXPECT_EQ(chain.request_count(), 12u) << "the sixth target is never asked";
}

TEST_F(HttpClientTest, RefusedRedirectTargetsAreNeverContacted) {
  LoopbackServer target;
  target.http().Get("/x", [](const httplib::Request&, httplib::Response& res) { res.set_content("x", "text/plain"); });
  target.start();
  ScopedTransport to_target({target.connect_to("foreign.example", 443), target.connect_to("cdn.foreign.example", 443),
                             target.connect_to("cdn.curseforge." + kDomain, 443),
                             target.connect_to("piston-meta.mojang.com.foreign.example", 443),
                             target.connect_to(kDomain + ".foreign.example", 443), server.connect_to(kDomain, 443)});
  const std::string refused[] = {
      "https://foreign.example/x",
      "https://cdn.curseforge." + kDomain + "/x",  // a mod site even below the maker's domain
      "https://cdn.foreign.example/x",
      "https://piston-meta.mojang.com.foreign.example/x",
      "https://" + kDomain + ".foreign.example/x",
      "https://%66oreign.example/x",  // judged after the parser decodes it
      "file:///etc/hostname",
  };
  for (const auto& location : refused) {
    SCOPED_TRACE(location);
    auto answer = client()->get(kOwn + "/to?url=" + httplib::detail::encode_query_param(location));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, TransportErrorKind::Redirect);
    EXPECT_EQ(network_error_text(answer.error()), kRedirectText);
  }
  EXPECT_EQ(target.connections(), 0u);
  EXPECT_EQ(target.request_count(), 0u);
}

TEST_F(HttpClientTest, FollowsRedirectsToOwnHostsTheApiHostAndVendorHosts) {
  LoopbackServer plain(LoopbackServer::Scheme::Http);
  plain.http().Get("/plain",
                   [](const httplib::Request&, httplib::Response& res) { res.set_content("plain", "text/plain"); });
  plain.start();
  ScopedTransport with_plain([&] {
    auto entries = test::connect_all_known_hosts(server);
    entries.insert(entries.begin(), plain.connect_to("cdn." + kDomain, 80));
    entries.push_back(server.connect_to("foreign.example", 443));
    return entries;
  }());

  struct Case {
    std::string base;
    std::string location;
    std::string body;
  };
  const Case cases[] = {
      {kOwn, kCdn + "/ok", "hello"},
      {kOwn, "https://LIBRARIES.minecraft.net/ok", "hello"},
      {kOwn, "https://resources.download.minecraft.net/ok", "hello"},
      {kOwn, "http://cdn." + kDomain + "/plain", "plain"},                          // https to http on an own host
      {"https://foreign.example:8443/api", "https://foreign.example/ok", "hello"},  // the API's own host
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    auto answer = client(10, c.base)->get(kOwn + "/to?url=" + httplib::detail::encode_query_param(c.location));
    ASSERT_TRUE(answer) << answer.error().description;
    EXPECT_EQ(answer->read_all(kJsonAnswerLimit).value(), c.body);
  }
  EXPECT_EQ(plain.request_count(), 1u);
}

TEST_F(HttpClientTest, CredentialsStayOnlyWhileHostAndPortStay) {
  auto entries = test::connect_all_known_hosts(server);
  entries.push_back(server.connect_to(kDomain, 8443));
  ScopedTransport with_port(entries);
  struct Case {
    std::string location;
    bool keeps_credentials;
  };
  const Case cases[] = {
      {"/ok", true},
      {kOwn + ":443/ok", true},
      {kOwn + ":8443/ok", false},
      {kCdn + "/ok", false},
      {"https://libraries.minecraft.net/ok", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    const std::size_t before = server.request_count();
    HttpRequest request;
    request.url = kOwn + "/to?url=" + httplib::detail::encode_query_param(c.location);
    request.headers = {{"Authorization", "Bearer secret-token"}, {"Cookie", "a=b"}, {"Range", "bytes=1-"}};
    auto answer = client()->send(request);
    ASSERT_TRUE(answer) << answer.error().description;

    const auto log = server.requests();
    ASSERT_EQ(log.size(), before + 2);
    EXPECT_FALSE(log[before].header("Authorization").empty());
    const auto& hop = log.back();
    EXPECT_EQ(hop.target, "/ok");
    EXPECT_EQ(hop.header("Authorization").empty(), !c.keeps_credentials);
    EXPECT_EQ(hop.header("Cookie").empty(), !c.keeps_credentials);
    EXPECT_EQ(hop.header("Range"), "bytes=1-");
  }
}

TEST_F(HttpClientTest, RedirectsRewriteTheMethodOnlyFor301To303) {
  LoopbackServer echo;
  echo.http().Post(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    redirect(res, std::stoi(req.matches[1]), "/landing");
  });
  auto land = [](const httplib::Request& req, httplib::Response& res) { res.set_content(req.method, "text/plain"); };
  echo.http().Get("/landing", land);
  echo.http().Post("/landing", land);
  echo.start();
  ScopedTransport to_echo({echo.connect_to(kDomain, 443)});

  struct Case {
    int status;
    const char* method_after;
    bool keeps_body;
  };
  const Case cases[] = {
      {301, "GET", false}, {302, "GET", false}, {303, "GET", false}, {307, "POST", true}, {308, "POST", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    const std::size_t before = echo.request_count();
    HttpRequest request;
    request.method = "POST";
    request.url = kOwn + "/status/" + std::to_string(c.status);
    request.headers = {{"Content-Type", "application/json"}};
    request.body = R"({"k":1})";
    auto answer = client()->send(request);
    ASSERT_TRUE(answer) << answer.error().description;
    EXPECT_EQ(answer->read_all(kJsonAnswerLimit).value(), c.method_after);

    auto log = echo.requests();
    ASSERT_EQ(log.size(), before + 2);
    EXPECT_EQ(log[before].body, R"({"k":1})");
    const auto& hop = log.back();
    EXPECT_EQ(hop.method, c.method_after);
    EXPECT_EQ(hop.body, c.keeps_body ? R"({"k":1})" : "");
    EXPECT_EQ(hop.header("Content-Type").empty(), !c.keeps_body);
  }
}

// Addresses go out as a browser sends them: a space in the path or query percent-encoded once,
// what is already encoded left as it is, and a Location with a space followed the same way.
TEST_F(HttpClientTest, SpacesInAddressesAreSentPercentEncoded) {
  const std::pair<std::string, std::string> sent[] = {
      {kOwn + "/mods/Some Mod 1.0.jar", "/mods/Some%20Mod%201.0.jar"},
      {kOwn + "/mods/a%20b.jar?v=1 2", "/mods/a%20b.jar?v=1%202"},
      {kOwn + "/to?url=" + httplib::detail::encode_query_param("files/My Mod.jar"), "/files/My%20Mod.jar"},
  };
  for (const auto& [url, target] : sent) {
    SCOPED_TRACE(url);
    auto answer = client()->get(url);
    ASSERT_TRUE(answer) << answer.error().description;
    EXPECT_EQ(server.requests().back().target, target);
  }

  const std::string malformed[] = {
      kOwn + "/a\tb.jar", "https://cdn " + kDomain + "/a.jar",
      kOwn + "/to?url=" + httplib::detail::encode_query_param("https://cdn " + kDomain + "/")};
  for (const auto& url : malformed) {
    SCOPED_TRACE(url);
    const std::size_t before = server.request_count();
    auto answer = client()->get(url);
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().description.starts_with("builder error: ")) << answer.error().description;
    EXPECT_LE(server.request_count(), before + 1) << "nothing is sent to a malformed address";
  }
}

TEST_F(HttpClientTest, SilentServerGivesTheTimeOutText) {
  Gate gate;
  LoopbackServer silent;
  silent.http().Get("/silent", [&](const httplib::Request&, httplib::Response& res) {
    gate.wait();
    res.set_content("late", "text/plain");
  });
  silent.start();
  GateOpener opener{gate};
  ScopedTransport to_silent({silent.connect_to(kDomain, 443)});

  auto answer = client(1)->get(kOwn + "/silent");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, TransportErrorKind::Timeout);
  EXPECT_EQ(network_error_text(answer.error()), kTimeoutText);
  EXPECT_NE(network_error_text(answer.error()).find("тайм-аут"), std::string::npos);
}

// The time-out bounds the wait for the final answer: hops that each answer in under a second,
// or a redirect whose body stops, must not stretch a 1 s time-out to several.
TEST_F(HttpClientTest, TimeOutCoversAllRedirectHops) {
  test::RawHttpServer chain([](const test::RawRequest& request) {
    test::RawResponse response;
    if (request.target == "/stalled-redirect") {
      response = test::redirect_to("/hop/0");
      response.body = "moved, more to come";
      response.stall_at = 5;
      response.stall_for = 3000ms;
      response.delay = 800ms;
      return response;
    }
    const int left = std::stoi(request.target.substr(std::string_view("/hop/").size()));
    response = left == 0 ? test::serve_whole("end") : test::redirect_to("/hop/" + std::to_string(left - 1));
    response.delay = 400ms;
    return response;
  });
  ScopedTransport to_chain({chain.connect_to(kDomain, 80)});
  const std::string http_own = "http://" + kDomain;

  const struct Case {
    std::string path;
    std::size_t most_requests;
    std::chrono::milliseconds most_wait;  // one time-out and room for a loaded machine
  } cases[] = {
      {"/hop/4", 3, 2000ms},             // five answers of 0.4 s each
      {"/stalled-redirect", 1, 1500ms},  // headers at 0.8 s, then the body stops
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::size_t before = chain.request_count();
    const auto started = std::chrono::steady_clock::now();
    auto answer = client(1)->get(http_own + c.path);
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(answer) << "answered with " << answer->status();
    EXPECT_EQ(network_error_text(answer.error()), kTimeoutText);
    EXPECT_LE(chain.request_count() - before, c.most_requests);
    EXPECT_LT(waited, c.most_wait);
  }
}

TEST_F(HttpClientTest, ClosedPortGivesTheConnectionText) {
  const int closed_port = test::unused_loopback_port();  // nothing listens there
  ScopedTransport to_nowhere({kDomain + ":443:127.0.0.1:" + std::to_string(closed_port)});

  auto answer = client()->get(kOwn + "/ok");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, TransportErrorKind::Connect);
  EXPECT_EQ(network_error_text(answer.error()), kConnectText);
  EXPECT_NE(network_error_text(answer.error()).find("з'єднання"), std::string::npos);
}

// Reads a body piece by piece, as the download engine does.
std::expected<std::string, BodyError> read_in_pieces(HttpResponse& answer) {
  std::string got;
  const BodySink collect = [&](std::string_view piece) -> Result<> {
    got.append(piece);
    return {};
  };
  for (;;) {
    auto n = answer.read_into(collect);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return got;
  }
}

// A file may take as long as it keeps arriving, so read in pieces only a stall fails; an answer
// read whole must arrive within the time-out, however it drips.
TEST_F(HttpClientTest, TimeOutBoundsEachStallOfPiecesButTheWholeOfAnAnswerReadWhole) {
  Gate gate;
  LoopbackServer slow;
  // 12 pieces, 250 ms apart: 3 s in all against a 1 s time-out.
  slow.http().Get("/trickle", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [](std::size_t offset, httplib::DataSink& sink) {
      if (offset >= 12) {
        sink.done();
        return true;
      }
      std::this_thread::sleep_for(250ms);
      return sink.write("x", 1);
    });
  });
  slow.http().Get("/stall", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [&](std::size_t offset, httplib::DataSink& sink) {
      if (offset == 0) return sink.write("first", 5);
      gate.wait();
      return false;
    });
  });
  slow.start();
  GateOpener opener{gate};
  ScopedTransport to_slow({slow.connect_to(kCdn.substr(8), 443)});

  auto trickle = client(1)->get(kCdn + "/trickle");
  ASSERT_TRUE(trickle) << trickle.error().description;
  auto pieces = read_in_pieces(*trickle);
  ASSERT_TRUE(pieces) << pieces.error().text;
  EXPECT_EQ(*pieces, std::string(12, 'x'));

  auto stall = client(1)->get(kCdn + "/stall");
  ASSERT_TRUE(stall) << stall.error().description;
  auto broken = read_in_pieces(*stall);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, BodyErrorKind::TimedOut);
  EXPECT_NE(broken.error().text.find("timed out"), std::string::npos) << broken.error().text;

  const auto started = std::chrono::steady_clock::now();
  auto dripping = client(1)->get(kCdn + "/trickle");
  ASSERT_TRUE(dripping) << dripping.error().description;
  auto whole = dripping->read_all(kJsonAnswerLimit);
  const auto waited = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(whole) << "read " << whole->size() << " bytes";
  EXPECT_EQ(whole.error().kind, BodyErrorKind::TimedOut);
  EXPECT_EQ(body_error_text(whole.error()), kTimeoutText);
  EXPECT_LT(waited, 2500ms) << "the drip lasts 3 s";
}

// An answer read whole stops at its limit however long the body runs: a body of exactly the
// limit arrives, one byte more or one without end is too large.
TEST_F(HttpClientTest, AnswerReadWholeStopsAtItsLimit) {
  constexpr std::size_t kLimit = 1 << 20;
  test::RawHttpServer own([&](const test::RawRequest& request) {
    if (request.target == "/exact") return test::serve_whole(std::string(kLimit, 'e'));
    if (request.target == "/over") return test::serve_whole(std::string(kLimit + 1, 'o'));
    test::RawResponse endless;
    endless.body = std::string(64 * 1024, 'z');
    endless.endless = true;
    return endless;
  });
  ScopedTransport to_own({own.connect_to(kDomain, 80)});
  auto http = client();

  auto exact = http->get("http://" + kDomain + "/exact");
  ASSERT_TRUE(exact) << exact.error().description;
  auto whole = exact->read_all(kLimit);
  ASSERT_TRUE(whole) << whole.error().text;
  EXPECT_EQ(whole->size(), kLimit);
  for (const char* path : {"/over", "/endless"}) {
    SCOPED_TRACE(path);
    auto answer = http->get("http://" + kDomain + path);
    ASSERT_TRUE(answer) << answer.error().description;
    auto read = answer->read_all(kLimit);
    ASSERT_FALSE(read) << "read " << read->size() << " bytes";
    EXPECT_EQ(read.error().kind, BodyErrorKind::TooLarge);
  }
}

// A client that watches a cancel flag ends each of its waits soon after the flag is raised:
// for the answer, for a piece of the body, for a body read whole.
TEST_F(HttpClientTest, RaisedCancelFlagEndsEveryWait) {
  test::RawHttpServer own([](const test::RawRequest& request) {
    test::RawResponse response = test::serve_whole("begun, then nothing more for a long time");
    if (request.target == "/silent") response.delay = 20s;
    response.stall_at = 6;
    response.stall_for = 20s;
    return response;
  });
  ScopedTransport to_own({own.connect_to(kDomain, 80)});
  const std::string http_own = "http://" + kDomain;

  const auto cancelled_within = [](auto&& wait) {
    std::atomic<bool> cancel{false};
    auto http = client(30);
    http->cancel_with(cancel);
    std::thread raise([&] {
      std::this_thread::sleep_for(300ms);
      cancel = true;
    });
    const auto started = std::chrono::steady_clock::now();
    const std::string outcome = wait(*http);
    const auto waited = std::chrono::steady_clock::now() - started;
    raise.join();
    EXPECT_EQ(outcome, kCancelledText);
    return waited;
  };
  const auto head = cancelled_within([&](HttpClient& http) {
    auto answer = http.get(http_own + "/silent");
    return answer ? "answered" : network_error_text(answer.error());
  });
  const auto piece = cancelled_within([&](HttpClient& http) {
    auto answer = http.get(http_own + "/stalled");
    if (!answer) return network_error_text(answer.error());
    auto read = read_in_pieces(*answer);
    return read ? "read" : body_error_text(read.error());
  });
  const auto whole = cancelled_within([&](HttpClient& http) {
    auto answer = http.get(http_own + "/stalled");
    if (!answer) return network_error_text(answer.error());
    auto read = answer->read_all(kJsonAnswerLimit);
    return read ? "read" : body_error_text(read.error());
  });
  for (const auto waited : {head, piece, whole}) EXPECT_LT(waited, 1500ms);
}

TEST_F(HttpClientTest, LargeBodyArrivesWholeAndABrokenOffBodyIsAnError) {
  std::string big(5 * 1024 * 1024 + 123, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) >> 3);
  LoopbackServer files;
  files.http().Get("/big", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(big, "application/octet-stream");
  });
  // Promises 100 bytes, sends 10, then drops the connection.
  files.http().Get("/cut", [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(100, "application/octet-stream",
                             [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset > 0) return false;
                               return sink.write("0123456789", 10);
                             });
  });
  files.start();
  ScopedTransport to_files({files.connect_to(kCdn.substr(8), 443)});
  auto http = client();

  auto answer = http->get(kCdn + "/big");
  ASSERT_TRUE(answer) << answer.error().description;
  // The bytes that came with the headers (up to the pause) are handed over first, then the
  // rest straight from the transfer, all in bounded pieces.
  std::string got;
  std::size_t largest = 0;
  const BodySink collect = [&](std::string_view piece) -> Result<> {
    largest = std::max(largest, piece.size());
    got.append(piece);
    return {};
  };
  for (;;) {
    auto n = answer->read_into(collect);
    ASSERT_TRUE(n) << n.error().text;
    if (*n == 0) break;
  }
  EXPECT_TRUE(got == big) << "got " << got.size() << " of " << big.size() << " bytes";
  EXPECT_LE(largest, kBodyPiece);

  auto cut = http->get(kCdn + "/cut");
  ASSERT_TRUE(cut) << cut.error().description;
  EXPECT_FALSE(cut->read_all(kJsonAnswerLimit)) << "a body that breaks off is not a short success";
}

// A refused piece is the last one the sink sees, and the refusal's text comes back unchanged
// however often the body is read again.
TEST_F(HttpClientTest, PieceRefusedBySinkEndsTheBody) {
  const std::string big(3 * 1024 * 1024, 'b');
  LoopbackServer files;
  files.http().Get("/big", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(big, "application/octet-stream");
  });
  files.start();
  ScopedTransport to_files({files.connect_to(kCdn.substr(8), 443)});

  auto answer = client()->get(kCdn + "/big");
  ASSERT_TRUE(answer) << answer.error().description;
  int pieces = 0;
  const BodySink refuse_third = [&](std::string_view) -> Result<> {
    if (++pieces == 3) return fail("disk full");
    return {};
  };
  std::expected<std::size_t, BodyError> read;
  while ((read = answer->read_into(refuse_third)) && *read > 0) {
  }
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, BodyErrorKind::Refused);
  EXPECT_EQ(read.error().text, "disk full");
  auto again = answer->read_into(refuse_third);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text, "disk full");
  EXPECT_EQ(pieces, 3);

  // A sink that throws: the exception reaches the reader, not curl's frames, and the client
  // still serves the next request.
  auto http = client();
  {
    auto thrown_at = http->get(kCdn + "/big");
    ASSERT_TRUE(thrown_at) << thrown_at.error().description;
    const BodySink throws = [](std::string_view) -> Result<> { throw std::runtime_error("sink broke"); };
    EXPECT_THROW((void)thrown_at->read_into(throws), std::runtime_error);
  }
  auto next = http->get(kCdn + "/big");
  ASSERT_TRUE(next) << next.error().description;
  EXPECT_EQ(next->read_all(kJsonAnswerLimit).value().size(), big.size());
}

// A first header line that starts with a space folds into nothing. Debian 12's libcurl reads
// freed memory on such an answer when the easy handle has made a transfer before; each request
// gets a fresh handle, so the answer is an ordinary network error.
TEST_F(HttpClientTest, FoldedFirstHeaderAfterANormalAnswerIsANetworkError) {
  test::RawHttpServer own([](const test::RawRequest& request) {
    if (request.target == "/a") return test::serve_whole("fine");
    test::RawResponse folded;
    folded.raw_head = "HTTP/1.1 200 OK\r\n x: y\r\nContent-Length: 2\r\n\r\n";
    folded.body = "ok";
    return folded;
  });
  ScopedTransport to_own({own.connect_to(kDomain, 80)});
  const std::string http_own = "http://" + kDomain;
  auto http = client();

  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    {
      auto first = http->get(http_own + "/a");
      ASSERT_TRUE(first) << first.error().description;
      EXPECT_EQ(first->read_all(1024).value(), "fine");
    }  // its connection slot is free again, so the next request takes it
    auto folded = http->get(http_own + "/x");
    if (folded) {
      EXPECT_FALSE(folded->read_all(1024)) << "status " << folded->status();
    } else {
      EXPECT_TRUE(network_error_text(folded.error()).starts_with("Помилка мережі: ")) << folded.error().description;
    }
  }
}

TEST_F(HttpClientTest, UntrustedCertificateFails) {
  ScopedTransport untrusted(test::connect_all_known_hosts(server), test::test_pki().untrusted_ca_cert);
  auto answer = client()->get(kOwn + "/ok");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, TransportErrorKind::Other);
  EXPECT_TRUE(network_error_text(answer.error()).starts_with("Помилка мережі: "));
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(HttpClientTest, OnlyHttpAndHttpsAreSpoken) {
  for (const char* url : {"file:///etc/hostname", "ftp://quorvane.net/x", "dict://quorvane.net/x",
                          "gopher://quorvane.net/x", "not a url"}) {
    SCOPED_TRACE(url);
    auto answer = client()->get(url);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, TransportErrorKind::Other);
  }
  EXPECT_EQ(server.connections(), 0u);
}

TEST_F(HttpClientTest, RequestsOfOneClientShareKeptAliveConnectionsAcrossThreads) {
  // The server would close a connection after 5 requests; how many each connection then serves
  // depends on which thread took which connection, and the count would measure that instead.
  server.http().set_keep_alive_max_count(1000);
  auto shared = client();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(shared->get(kOwn + "/ok")->read_all(kJsonAnswerLimit).value(), "hello");
  EXPECT_EQ(server.connections(), 1u);
  EXPECT_EQ(shared->connections_opened(), 1u);

  constexpr int kThreads = 4;
  std::atomic<int> ok{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t)
    workers.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        auto answer = shared->get(kCdn + "/ok");
        if (answer && answer->read_all(kJsonAnswerLimit).value_or("") == "hello") ++ok;
      }
    });
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(ok.load(), kThreads * 10);
  EXPECT_LE(server.connections(), 1u + 2 * kThreads);
}

// With every answer closing its connection, each request of a client opens a new one that
// resumes the TLS session left in the client's shared cache by another thread's request, while
// the tickets each connection receives replace that session there under the other threads.
TEST_F(HttpClientTest, ThreadsOnFreshConnectionsShareOneTlsSessionCache) {
  server.http().set_keep_alive_max_count(1);
  auto shared = client();
  constexpr int kThreads = 8;
  constexpr int kRequests = 40;
  std::atomic<int> ok{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t)
    workers.emplace_back([&] {
      for (int i = 0; i < kRequests; ++i) {
        auto answer = shared->get(kCdn + "/ok");
        if (answer && answer->read_all(kJsonAnswerLimit).value_or("") == "hello") ++ok;
      }
    });
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(ok.load(), kThreads * kRequests);
  EXPECT_EQ(shared->connections_opened(), std::uint64_t{kThreads * kRequests});
}

// Clients are built per API call, so a dropped client must give back everything it held
// (its connection slots and the cache they share), not a few kilobytes each time.
TEST_F(HttpClientTest, DroppedClientsGiveTheirMemoryBack) {
  server.http().set_keep_alive_max_count(1);  // the server keeps no connection state between requests
  const auto one_request = [&] { ASSERT_EQ(client()->get(kOwn + "/ok")->read_all(kJsonAnswerLimit).value(), "hello"); };
  for (int i = 0; i < 20; ++i) one_request();
  const std::size_t before = mallinfo2().uordblks;
  constexpr int kClients = 200;
  for (int i = 0; i < kClients; ++i) one_request();
  const std::size_t after = mallinfo2().uordblks;
  // The server's request log and the threads' malloc caches take about 3 KiB per request; a
  // client that kept its TLS session and host cache would add about 10 KiB more.
  EXPECT_LT(after - std::min(after, before), std::size_t{kClients} * 8192);
}

TEST(CheckRedirect, JudgesTheHostAndTheNumberOfHops) {
  const std::string base = "http://192.168.1.20:8080";
  struct Case {
    std::string host;
    std::size_t visited;
    bool follows;
  };
  const Case cases[] = {
      {kDomain, 1, true},
      {"CDN." + kDomain, 5, true},
      {"cdn." + kDomain, 6, false},
      {"192.168.1.20", 1, true},
      {"piston-data.mojang.com", 1, true},
      {"x.piston-data.mojang.com", 1, false},
      {"modrinth." + kDomain, 1, false},
      {"cdn.ForgeCDN.net", 1, false},
      {"x" + kDomain, 1, false},
      {"foreign.example", 1, false},
      {"", 1, false},
      {"мод." + kDomain, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    auto verdict = check_redirect({c.host, std::vector<std::string>(c.visited, "https://a/")}, base);
    EXPECT_EQ(verdict.has_value(), c.follows);
    if (!verdict) {
      EXPECT_EQ(verdict.error(),
                c.visited > 5 ? "too many redirects" : "redirect to foreign host " + c.host + " rejected");
    }
  }
}

TEST(NetworkErrorText, OneTextPerKind) {
  EXPECT_EQ(network_error_text({TransportErrorKind::Timeout, "x"}), kTimeoutText);
  EXPECT_EQ(network_error_text({TransportErrorKind::Connect, "x"}), kConnectText);
  EXPECT_EQ(network_error_text({TransportErrorKind::Redirect, "x"}), kRedirectText);
  EXPECT_EQ(network_error_text({TransportErrorKind::Cancelled, "x"}), kCancelledText);
  EXPECT_EQ(network_error_text({TransportErrorKind::Other, "SSL peer certificate was not OK"}),
            "Помилка мережі: SSL peer certificate was not OK");
  // A body that could not be read: the same texts for a time-out and a cancel.
  EXPECT_EQ(body_error_text({BodyErrorKind::TimedOut, "x"}), kTimeoutText);
  EXPECT_EQ(body_error_text({BodyErrorKind::Cancelled, "x"}), kCancelledText);
  EXPECT_EQ(body_error_text({BodyErrorKind::Broken, "connection reset"}), "Помилка мережі: connection reset");
}

}  // namespace
}  // namespace quorvane
