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
    server.http().Get("/ok", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("hello", "text/plain");
    });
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
  EXPECT_EQ(answer->read_all().value(), "hello");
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
                             target.connect_to(kDomain + ".foreign.example", 443),
                             server.connect_to(kDomain, 443)});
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
  plain.http().Get("/plain", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("plain", "text/plain");
  });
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
      {kOwn, "http://cdn." + kDomain + "/plain", "plain"},  // https to http on an own host
      {"https://foreign.example:8443/api", "https://foreign.example/ok", "hello"},  // the API's own host
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    auto answer = client(10, c.base)->get(kOwn + "/to?url=" + httplib::detail::encode_query_param(c.location));
    ASSERT_TRUE(answer) << answer.error().description;
    EXPECT_EQ(answer->read_all().value(), c.body);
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
  const Case cases[] = {{301, "GET", false}, {302, "GET", false}, {303, "GET", false},
                        {307, "POST", true}, {308, "POST", true}};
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
    EXPECT_EQ(answer->read_all().value(), c.method_after);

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

  const std::string malformed[] = {kOwn + "/a\tb.jar", "https://cdn " + kDomain + "/a.jar",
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

TEST_F(HttpClientTest, TricklingBodyOutlastsTheTimeOutWhileAStalledOneFails) {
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
  auto whole = trickle->read_all();
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(*whole, std::string(12, 'x'));

  auto stall = client(1)->get(kCdn + "/stall");
  ASSERT_TRUE(stall) << stall.error().description;
  auto broken = stall->read_all();
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().find("timed out"), std::string::npos) << broken.error();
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
  EXPECT_FALSE(cut->read_all()) << "a body that breaks off is not a short success";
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
  EXPECT_TRUE(read.error().refused);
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
  EXPECT_EQ(next->read_all().value().size(), big.size());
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
  for (int i = 0; i < 3; ++i) ASSERT_EQ(shared->get(kOwn + "/ok")->read_all().value(), "hello");
  EXPECT_EQ(server.connections(), 1u);
  EXPECT_EQ(shared->connections_opened(), 1u);

  constexpr int kThreads = 4;
  std::atomic<int> ok{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t)
    workers.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        auto answer = shared->get(kCdn + "/ok");
        if (answer && answer->read_all().value_or("") == "hello") ++ok;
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
        if (answer && answer->read_all().value_or("") == "hello") ++ok;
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
  const auto one_request = [&] { ASSERT_EQ(client()->get(kOwn + "/ok")->read_all().value(), "hello"); };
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
  EXPECT_EQ(network_error_text({TransportErrorKind::Other, "SSL peer certificate was not OK"}),
            "Помилка мережі: SSL peer certificate was not OK");
}

}  // namespace
}  // namespace quorvane
