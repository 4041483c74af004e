// The shared test rig itself: TLS under the official names, the request log, connection counts.
#include <gtest/gtest.h>

#include "support/loopback_server.hpp"
#include "util/build_info.hpp"

namespace quorvane::test {
namespace {

// The CA file alone decides whether the handshake succeeds, so the same helper serves both the
// trusted and the untrusted case. The server must be started before this is called, because the
// port is read here. The five-second timeouts make a stalled server fail the test instead of
// hanging it.
std::unique_ptr<httplib::SSLClient> trusting_client(const LoopbackServer& server, const std::filesystem::path& ca) {
  auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", server.port());
  client->set_ca_cert_path(ca.c_str());
  client->enable_server_certificate_verification(true);
  client->set_connection_timeout(5);
  client->set_read_timeout(5);
  return client;
}

TEST(LoopbackRig, HttpsServerIsTrustedThroughTestCaAndLogsEachRequest) {
  LoopbackServer server;
  server.http().Post(
      "/echo", [](const httplib::Request& req, httplib::Response& res) { res.set_content(req.body, "text/plain"); });
  server.start();

  auto client = trusting_client(server, test_pki().ca_cert);
  // Without keep-alive the client would open a second connection for the second request, and the
  // connection count checked at the end would be 2.
  client->set_keep_alive(true);
  auto first = client->Post("/echo?x=1", {{"X-Probe", "one"}}, "hello", "text/plain");
  ASSERT_TRUE(first) << httplib::to_string(first.error());
  EXPECT_EQ(first->body, "hello");
  // No route exists for this path. A 404 is still an answer, so the result tests as true, and the
  // request is logged like any other.
  auto second = client->Get("/missing");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 404);

  auto log = server.requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].method, "POST");
  EXPECT_EQ(log[0].target, "/echo?x=1");
  EXPECT_EQ(log[0].host, "127.0.0.1:" + std::to_string(server.port()));
  // The header was sent as X-Probe, so this also shows that the lookup ignores case.
  EXPECT_EQ(log[0].header("x-probe"), "one");
  EXPECT_EQ(log[0].body, "hello");
  EXPECT_EQ(log[1].target, "/missing");
  EXPECT_EQ(server.connections(), 1u) << "a kept-alive connection carries both requests";
}

TEST(LoopbackRig, UntrustedCaDoesNotVerifyTheServer) {
  LoopbackServer server;
  server.http().Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("x", "text/plain"); });
  server.start();
  auto client = trusting_client(server, test_pki().untrusted_ca_cert);
  // The client gives up during the TLS handshake, before any HTTP is sent, so the request log
  // stays empty although a connection was attempted.
  auto answer = client->Get("/");
  EXPECT_FALSE(answer);
  EXPECT_EQ(server.request_count(), 0u);
}

TEST(LoopbackRig, PlainHttpServerAndConnectToEntries) {
  LoopbackServer server(LoopbackServer::Scheme::Http);
  server.http().Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
  server.start();
  EXPECT_EQ(server.base_url(), "http://127.0.0.1:" + std::to_string(server.port()));

  httplib::Client client(server.base_url());
  auto answer = client.Get("/");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, "ok");

  const std::string port = std::to_string(server.port());
  // The entry has curl's connect-to form, HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT: traffic meant
  // for the first pair goes to the second.
  EXPECT_EQ(server.connect_to("piston-meta.mojang.com", 443), "piston-meta.mojang.com:443:127.0.0.1:" + port);
  auto entries = connect_all_known_hosts(server);
  // The count is exact, so a change in the number of known hosts needs a change here.
  EXPECT_EQ(entries.size(), 18u);
  EXPECT_NE(std::find(entries.begin(), entries.end(), "cdn." + std::string(kMakerDomain) + ":443:127.0.0.1:" + port),
            entries.end());
}

}  // namespace
}  // namespace quorvane::test
