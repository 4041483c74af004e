// The blocking HTTP client: user agent, time-outs, our own redirect following under the
// source policy, kept-alive connections shared by a client's requests, transport error texts.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.hpp"

namespace quorvane {

// InsecureScheme: a client that requires HTTPS was given, or redirected to, another scheme.
// Cancelled: the flag the client watches was raised while the request waited.
enum class TransportErrorKind { Timeout, Connect, Redirect, InsecureScheme, Cancelled, Other };

struct TransportError {
  TransportErrorKind kind = TransportErrorKind::Other;
  std::string description;  // the client's own description
};

// The player's text for a transport failure.
std::string network_error_text(const TransportError& error);

// Test-only transport settings: connect-to mappings ("HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT")
// and an extra CA file. Set from C++ only; empty in the launcher.
struct TransportOverrides {
  std::vector<std::string> connect_to;
  std::string ca_file;
};
void set_transport_overrides(TransportOverrides overrides);
TransportOverrides transport_overrides();

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // "Name", "value"
  std::optional<std::string> body;
};

class HttpResponse;
class HttpClient;

// The largest piece of a body handed to a sink at once.
inline constexpr std::size_t kBodyPiece = 131'072;
// The largest JSON document held in memory: API answers, "latest.json", runtime indexes, version
// descriptions and asset indexes are far smaller.
inline constexpr std::size_t kJsonAnswerLimit = 16 << 20;
// Takes one piece of a body; an error text refuses it and ends the transfer.
using BodySink = std::function<Result<>(std::string_view piece)>;

// Why a body read ended early. Refused: the sink refused a piece (its own text, unchanged).
// TooLarge: a body read whole is longer than its limit.
enum class BodyErrorKind { Broken, TimedOut, Cancelled, Refused, TooLarge };
struct BodyError {
  BodyErrorKind kind = BodyErrorKind::Broken;
  std::string text;
};

// The player's text for a body that could not be read: the network texts for a time-out or a
// cancel, else "Помилка мережі: " and the description.
std::string body_error_text(const BodyError& error);

// One redirect attempt as the policy sees it.
struct RedirectAttempt {
  std::string target_host;           // as the URL parser gives it
  std::vector<std::string> visited;  // the first address and every target followed so far
};
// Follow (nothing) or refuse with a text. Judges the host only.
Result<> check_redirect(const RedirectAttempt& attempt, std::string_view api_base);

// A client built per use. Its requests may run on several threads at once; each request
// uses a connection slot of the client's own, so connections are kept alive between them.
class HttpClient {
 public:
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends the request and waits for the final answer's headers (redirects followed).
  [[nodiscard]] std::expected<HttpResponse, TransportError> send(const HttpRequest& request) const;
  [[nodiscard]] std::expected<HttpResponse, TransportError> get(std::string url) const;

  // From now on the first address and every redirect hop must be https; anything else fails
  // with InsecureScheme before a request is sent to it.
  void require_https();
  // From now on every wait of the client's requests (connecting, the answer, the body) ends
  // within a fifth of a second of the flag being raised: Cancelled, or a body read's Cancelled.
  // The flag must outlive the client.
  void cancel_with(const std::atomic<bool>& flag);

  std::chrono::seconds timeout() const;
  // TLS connections opened so far by this client's requests (for benchmarks and tests).
  std::uint64_t connections_opened() const;

  struct Impl;

 private:
  friend Result<std::shared_ptr<HttpClient>> build_http_client(std::string_view, std::uint64_t);
  explicit HttpClient(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

// A streaming answer. Read in pieces, the body may take as long as it keeps arriving (the
// caller's time-out bounds each stall); read whole, it must arrive within the time-out of its
// request, counted from the request's start.
class HttpResponse {
 public:
  HttpResponse(HttpResponse&&) noexcept;
  HttpResponse& operator=(HttpResponse&&) noexcept;
  ~HttpResponse();

  std::uint16_t status() const;
  // The address of the final answer after redirects.
  const std::string& final_url() const;
  // The first header of that name (case-insensitive), if any.
  std::optional<std::string> header(std::string_view name) const;
  // Hands the body bytes that have arrived to sink, straight from the transfer's own buffer,
  // in pieces of at most kBodyPiece bytes; waits up to the client's time-out for the first one.
  // The result is the number of bytes handed over, 0 at the end of the body.
  [[nodiscard]] std::expected<std::size_t, BodyError> read_into(const BodySink& sink);
  // Reads the rest of the body into memory. A body longer than limit is TooLarge: the transfer
  // ends at the first piece past it, so no more than limit bytes are ever held.
  [[nodiscard]] std::expected<std::string, BodyError> read_all(std::size_t limit);

  struct Transfer;

 private:
  friend class HttpClient;
  explicit HttpResponse(std::unique_ptr<Transfer> transfer);
  std::unique_ptr<Transfer> transfer_;
};

using HttpClientPtr = std::shared_ptr<HttpClient>;

// The base address is kept by the redirect policy; timeout_secs bounds the wait for an answer,
// each stall of a body read in pieces, and the whole exchange of a body read whole.
Result<HttpClientPtr> build_http_client(std::string_view base, std::uint64_t timeout_secs);

}  // namespace quorvane
