/*
 * Sends HTTP requests through libcurl and lets the caller pull the answer's body piece by piece.
 * HttpClient::send runs one Transfer per hop, checks where a redirect leads before following it,
 * and returns once the final headers are in; the rest of the body arrives while read_into or
 * read_all drives pump on the caller's thread. A Transfer owns its easy handle and borrows a Slot
 * from the client's pool, which it gives back when destroyed. It also shares ownership of the
 * client's Impl, so a response may outlive the HttpClient that made it.
 */
#include "util/http.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <mutex>

#include <curl/curl.h>

#include "util/build_info.hpp"
#include "util/progress.hpp"
#include "util/source_policy.hpp"
#include "util/text.hpp"
#include "util/web_url.hpp"

namespace quorvane {
namespace {

using Clock = std::chrono::steady_clock;

constexpr long kConnectTimeoutSecs = 10;
constexpr std::size_t kPauseAbove = 1 << 20;  // buffered body bytes before the transfer pauses
// Limits what is kept, not what runs: more than 32 transfers may be active, and a slot that comes
// back to a full list is destroyed with its cached connections.
constexpr std::size_t kIdleSlotsKept = 32;
constexpr std::size_t kRedirectBodyDrain = 64 * 1024;
constexpr std::chrono::milliseconds kPollSlice{200};

std::mutex g_overrides_mutex;
TransportOverrides g_overrides;

// curl's global set-up has to precede its other calls and run once, so threads that build their
// first clients together wait here for a single run.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// With relative_to, parsing starts from a copy of that URL, so a Location of just "/b" keeps the
// scheme, host and port of the hop that sent it. The copy leaves the caller's handle unchanged.
std::expected<WebUrl, TransportError> parse_target(const std::string& url, const WebUrl* relative_to) {
  WebUrl parsed(relative_to ? curl_url_dup(relative_to->get()) : curl_url());
  const CURLUcode rc = set_web_url(parsed.get(), url);
  if (rc != CURLUE_OK)
    return std::unexpected(TransportError{TransportErrorKind::Other,
                                          std::string("builder error: ") + curl_url_strerror(rc) + " (" + url + ")"});
  return parsed;
}

// Owns a curl_slist. curl reads such a list by pointer during a transfer, so it must outlive the
// easy handle; as members of Transfer, the lists are freed after the destructor's body has cleaned
// that handle up.
struct CurlList {
  curl_slist* list = nullptr;
  ~CurlList() { curl_slist_free_all(list); }
  void add(const std::string& line) { list = curl_slist_append(list, line.c_str()); }
};

// errbuf holds curl's detailed text when it wrote one; an empty buffer falls back to the general
// text for the code. A failed lookup of the host or proxy counts as Connect, while a TLS failure,
// for example, ends up as Other.
TransportError transport_error(CURLcode code, const char* errbuf) {
  const std::string description = (errbuf && *errbuf) ? errbuf : curl_easy_strerror(code);
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return {TransportErrorKind::Timeout, description};
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return {TransportErrorKind::Connect, description};
    case CURLE_TOO_MANY_REDIRECTS: return {TransportErrorKind::Redirect, description};
    default: return {TransportErrorKind::Other, description};
  }
}

TransportError timed_out() { return {TransportErrorKind::Timeout, "operation timed out"}; }
TransportError cancelled() { return {TransportErrorKind::Cancelled, "cancelled"}; }

bool is_redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool same_name(std::string_view a, std::string_view b) { return to_lower_ascii(a) == to_lower_ascii(b); }

}  // namespace

// A connection slot: one transfer at a time, its multi handle keeping the connections alive
// between them. Each transfer brings an easy handle of its own: Debian 12's libcurl keeps, in a
// handle that has made a transfer, a pointer into that transfer's freed headers, and follows it
// when the next answer's first header line is folded.
struct Slot {
  CURLM* multi = curl_multi_init();
  // The last transfer's body buffer, kept with its capacity for the next one: a batch of files
  // then does not allocate and free it for every request.
  std::string spare_buffer;
  ~Slot() { curl_multi_cleanup(multi); }
};

struct HttpClient::Impl {
  std::string base;
  std::chrono::seconds timeout{0};
  TransportOverrides overrides;
  CURLSH* share = nullptr;
  // One mutex per kind of shared data, indexed by curl_lock_data, so a DNS lookup does not wait
  // for a TLS session update.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks;
  std::mutex pool_mutex;
  std::vector<std::unique_ptr<Slot>> idle;
  std::atomic<std::uint64_t> connections{0};
  std::atomic<bool> https_only{false};
  // The address of a flag owned by the caller of cancel_with. pump reads through it, so the flag
  // must outlive the client's transfers; null means that no cancel is possible.
  std::atomic<const std::atomic<bool>*> cancel{nullptr};

  bool cancel_raised() const {
    const auto* flag = cancel.load();
    return flag != nullptr && flag->load();
  }

  // The share is released in the destructor's body, while share_locks still exists: curl may call
  // the lock callbacks during the clean-up, and they reach those mutexes through this object.
  ~Impl() {
    // The kept slots and the connections they cache go before the share they were made with.
    idle.clear();
    curl_share_cleanup(share);
  }

  // The slot returned last goes out first, as its cached connections are the likeliest to be still
  // open. With none idle a new one is made, so a transfer does not wait for another to end.
  std::unique_ptr<Slot> take_slot() {
    std::lock_guard lock(pool_mutex);
    if (idle.empty()) return std::make_unique<Slot>();
    auto slot = std::move(idle.back());
    idle.pop_back();
    return slot;
  }

  void give_back(std::unique_ptr<Slot> slot) {
    std::lock_guard lock(pool_mutex);
    if (idle.size() < kIdleSlotsKept) idle.push_back(std::move(slot));
  }
};

// One hop's exchange, from the request to the end of the body. curl holds addresses inside it for
// the callbacks, the error text and the request body, so it lives on the heap: the unique_ptr may
// change hands, but the object itself must stay where it is.
struct HttpResponse::Transfer {
  std::shared_ptr<HttpClient::Impl> client;
  std::unique_ptr<Slot> slot;
  CURL* easy = nullptr;
  // The end of the whole exchange: a body read whole must have arrived by then.
  Clock::time_point exchange_deadline;
  WebUrl url;
  std::string url_text;
  CurlList request_headers;
  CurlList connect_to;
  std::string request_body;
  char errbuf[CURL_ERROR_SIZE] = {};

  long status = 0;
  bool headers_done = false;
  std::vector<std::pair<std::string, std::string>> headers;
  // Body bytes that arrive while no read is running (with the headers, say) wait here.
  std::string buffer;
  // Where the unread part of buffer starts. The bytes before it are already consumed and are
  // erased when on_body next appends.
  std::size_t buffer_pos = 0;
  // While a read runs, curl's own buffer goes to its sink with no copy in between.
  const BodySink* sink = nullptr;
  std::size_t handed = 0;              // by the running read
  std::optional<std::string> refusal;  // kept: the body ends with a refused piece
  std::exception_ptr thrown;           // by the sink, kept out of curl's frames
  bool paused = false;
  bool attached = false;
  bool finished = false;
  CURLcode result = CURLE_OK;

  // The order matters: the easy handle leaves the multi handle before it is cleaned up, its
  // connection count is read while it still exists, and the slot goes back last, since another
  // thread may take it at once. A transfer's new connections thus enter the client's total when
  // the transfer is destroyed; a reused connection adds 0.
  ~Transfer() {
    if (attached) curl_multi_remove_handle(slot->multi, easy);
    long opened = 0;
    curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &opened);
    client->connections += static_cast<std::uint64_t>(opened);
    curl_easy_cleanup(easy);
    // clear keeps the capacity, so the swap leaves the slot an empty buffer that is already
    // allocated.
    buffer.clear();
    slot->spare_buffer.swap(buffer);
    client->give_back(std::move(slot));
  }

  std::size_t buffered() const { return buffer.size() - buffer_pos; }

  // Runs once per header line, for interim answers too. A status line drops the headers before it,
  // so after a 103 and then a 200 those of the 200 remain. The status is the three characters
  // after the first space: "HTTP/1.1 404 Not Found" gives 404 and "HTTP/2 200" gives 200.
  // Returning the full size tells curl to go on.
  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self) {
    auto& t = *static_cast<Transfer*>(self);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
      t.headers.clear();
      const auto space = line.find(' ');
      t.status = space == std::string_view::npos ? 0 : std::atol(std::string(line.substr(space + 1, 3)).c_str());
    } else if (line == "\r\n" || line == "\n") {
      // The blank line after a 1xx answer does not end the wait, because the final answer's status
      // line is still to come.
      if (t.status >= 200) t.headers_done = true;
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
      t.headers.emplace_back(std::string(line.substr(0, colon)), trim(line.substr(colon + 1)));
    }
    return size * count;
  }

  // False when the sink refused the piece or threw.
  bool hand_over(std::string_view piece) {
    try {
      if (auto taken = (*sink)(piece); !taken) {
        refusal = std::move(taken.error());
        return false;
      }
    } catch (...) {
      thrown = std::current_exception();
      return false;
    }
    // Counted after the sink has accepted the piece, so handed > 0 means that the running read
    // made progress.
    handed += piece.size();
    return true;
  }

  // Hands the bytes waiting in the buffer to the sink; false when it refused one.
  bool hand_over_waiting() {
    while (buffered() > 0) {
      const std::size_t n = std::min(buffered(), kBodyPiece);
      if (!hand_over({buffer.data() + buffer_pos, n})) {
        rethrow_if_thrown();
        return false;
      }
      buffer_pos += n;
    }
    return true;
  }

  // Called once curl has returned, when an exception can travel on to the caller. The exchange
  // empties thrown, so a stored exception is raised once.
  void rethrow_if_thrown() {
    if (thrown) std::rethrow_exception(std::exchange(thrown, nullptr));
  }

  // A piece goes straight to the sink, into buffer, or stays with curl. The pause value accepts
  // nothing: curl keeps the piece and delivers it again after curl_easy_pause, so no byte is lost.
  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self) {
    auto& t = *static_cast<Transfer*>(self);
    // A refused piece ends the body: nothing after it may reach the sink.
    if (t.refusal || t.thrown) return CURL_WRITEFUNC_ERROR;
    // Waiting bytes came first, so they keep their place in front of the sink.
    if (t.sink && t.buffered() == 0) return t.hand_over({data, size * count}) ? size * count : CURL_WRITEFUNC_ERROR;
    // Tested before appending, so the buffer may end up one piece above the limit: with 1,048,000
    // bytes waiting, a piece of 16,384 is still taken, and the one after it pauses the transfer.
    if (t.buffered() >= kPauseAbove) {
      t.paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    if (t.buffer_pos > 0) {
      t.buffer.erase(0, t.buffer_pos);
      t.buffer_pos = 0;
    }
    t.buffer.append(data, size * count);
    return size * count;
  }

  // curl reports the end of a transfer as a message on the multi handle. Until that message has
  // been read, result is still CURLE_OK, so it says nothing before finished is set.
  void collect_done() {
    int pending = 0;
    while (CURLMsg* msg = curl_multi_info_read(slot->multi, &pending)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
        finished = true;
        result = msg->data.result;
      }
    }
  }

  enum class Pump { Ready, Finished, TimedOut, Cancelled };

  // Drives the transfer until ready() holds or it ends, waiting at most until the deadline and
  // looking at the client's cancel flag at least every kPollSlice.
  template <class Ready>
  Pump pump(Ready ready, Clock::time_point deadline) {
    for (;;) {
      // Ready is tested before the end and the cancel, so data that has already arrived is
      // delivered even if the transfer has ended or been cancelled in the meantime.
      if (ready()) return Pump::Ready;
      if (finished) return Pump::Finished;
      if (client->cancel_raised()) return Pump::Cancelled;
      // Resuming has to wait until the buffer is below the limit, or on_body would pause again at
      // once. on_body may run inside curl_easy_pause, hence the check for a stored exception and
      // the second ready() before the network is driven.
      if (paused && buffered() < kPauseAbove) {
        paused = false;
        curl_easy_pause(easy, CURLPAUSE_CONT);  // may hand the held piece over at once
        rethrow_if_thrown();
        if (ready()) return Pump::Ready;
      }
      int running = 0;
      curl_multi_perform(slot->multi, &running);
      rethrow_if_thrown();
      collect_done();
      if (ready()) return Pump::Ready;
      if (finished) return Pump::Finished;
      // The clock is read after curl_multi_perform, so even an expired deadline allows one round
      // of work. With 650 ms left the poll waits at most 200 ms, with 90 ms left at most 90.
      const auto now = Clock::now();
      if (now >= deadline) return Pump::TimedOut;
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
      curl_multi_poll(slot->multi, nullptr, 0, static_cast<int>(std::min<long long>(wait, kPollSlice.count())),
                      nullptr);
    }
  }

  // Reads and drops up to limit body bytes, so the connection can serve the next hop; the
  // time-out or the cancel when one comes first.
  std::optional<TransportError> drain(std::size_t limit, Clock::time_point deadline) {
    // Whole buffers are dropped at a time, so the count may pass limit. A body that ends or breaks
    // off counts as drained, since nothing in it is needed; a longer one is left unfinished, to be
    // abandoned when the transfer is destroyed.
    for (std::size_t dropped = 0; dropped < limit;) {
      const Pump state = pump([&] { return buffered() > 0; }, deadline);
      if (state == Pump::TimedOut) return timed_out();
      if (state == Pump::Cancelled) return cancelled();
      if (state == Pump::Finished) return std::nullopt;
      dropped += buffered();
      buffer_pos = buffer.size();
    }
    return std::nullopt;
  }

  // Hands what has arrived of the body to sink, waiting for it until the deadline; the number of
  // bytes handed over, 0 at the end. stalled describes the time-out.
  std::expected<std::size_t, BodyError> read_until(const BodySink& sink, Clock::time_point deadline,
                                                   const std::string& stalled);
};

// The text shown to the user. Other is the one kind that includes the technical description; the
// rest have fixed wording, and a refused host and a refused scheme read the same.
std::string network_error_text(const TransportError& error) {
  switch (error.kind) {
    case TransportErrorKind::Timeout: return "Сервер не відповідає (тайм-аут). Спробуйте пізніше.";
    case TransportErrorKind::Connect: return fill("Немає з'єднання з сервером {}. Перевірте інтернет.", {kBrand});
    case TransportErrorKind::Redirect:
    case TransportErrorKind::InsecureScheme:
      return "Сервер переадресував на стороннє джерело — завантаження відхилено.";
    case TransportErrorKind::Cancelled: return kCancelledText;
    case TransportErrorKind::Other: break;
  }
  return "Помилка мережі: " + error.description;
}

// Reuses the network texts, so a time-out reads the same whether it came before the headers or
// during the body. For the kinds under default, the error's own text follows the general prefix.
std::string body_error_text(const BodyError& error) {
  switch (error.kind) {
    case BodyErrorKind::TimedOut: return network_error_text({TransportErrorKind::Timeout, error.text});
    case BodyErrorKind::Cancelled: return kCancelledText;
    default: return network_error_text({TransportErrorKind::Other, error.text});
  }
}

// A client copies the overrides when it is built, so a change here reaches clients built later and
// leaves existing ones as they were.
void set_transport_overrides(TransportOverrides overrides) {
  std::lock_guard lock(g_overrides_mutex);
  g_overrides = std::move(overrides);
}

TransportOverrides transport_overrides() {
  std::lock_guard lock(g_overrides_mutex);
  return g_overrides;
}

Result<> check_redirect(const RedirectAttempt& attempt, std::string_view api_base) {
  // visited includes the first address, so five redirects pass: the fifth is checked with five
  // entries, and the sixth, with six, is refused.
  if (attempt.visited.size() > 5) return fail("too many redirects");
  const std::string refused = fill("redirect to foreign host {} rejected", {attempt.target_host});
  // Tested ahead of the accepted hosts, so a host that matches both this test and one of those is
  // still refused.
  if (is_mod_site_host(attempt.target_host)) return fail(refused);
  if (is_own_host(attempt.target_host, api_base) || is_game_host(attempt.target_host)) return {};
  return fail(refused);
}

HttpClient::HttpClient(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpClient::~HttpClient() = default;

std::chrono::seconds HttpClient::timeout() const { return impl_->timeout; }
void HttpClient::require_https() { impl_->https_only = true; }
void HttpClient::cancel_with(const std::atomic<bool>& flag) { impl_->cancel = &flag; }
std::uint64_t HttpClient::connections_opened() const { return impl_->connections.load(); }

namespace {

// user is the Impl set as CURLSHOPT_USERDATA. Shared and exclusive access take the same plain
// mutex, so the access argument is ignored.
void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<HttpClient::Impl*>(user)->share_locks[data].lock();
}

void unlock_share(CURL*, curl_lock_data data, void* user) {
  static_cast<HttpClient::Impl*>(user)->share_locks[data].unlock();
}

void configure_method(CURL* easy, const HttpRequest& request, std::string& body) {
  if (request.method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.body) {
    // curl keeps a pointer to the POSTFIELDS data instead of copying it, so the bytes are copied
    // into the transfer, which outlives the easy handle. The explicit size lets a body with zero
    // bytes in it go out whole.
    body = *request.body;
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  }
}

}  // namespace

std::expected<HttpResponse, TransportError> HttpClient::get(std::string url) const {
  HttpRequest request;
  request.url = std::move(url);
  return send(request);
}

// Starts one hop of a request on a slot of the client, with a fresh easy handle.
static std::expected<std::unique_ptr<HttpResponse::Transfer>, TransportError> start_transfer(
    const std::shared_ptr<HttpClient::Impl>& impl, const HttpRequest& request, WebUrl url,
    Clock::time_point exchange_deadline) {
  // Made before a slot is taken, so a failure here leaves nothing to give back.
  CURL* easy = curl_easy_init();
  if (easy == nullptr) return std::unexpected(TransportError{TransportErrorKind::Other, "failed to start a transfer"});
  auto t = std::make_unique<HttpResponse::Transfer>();
  t->client = impl;
  t->slot = impl->take_slot();
  t->easy = easy;
  t->exchange_deadline = exchange_deadline;
  t->buffer.swap(t->slot->spare_buffer);
  t->url = std::move(url);
  t->url_text = request.url;
  curl_easy_setopt(easy, CURLOPT_CURLU, t->url.get());
  curl_easy_setopt(easy, CURLOPT_SHARE, impl->share);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // curl must not follow redirects by itself: send does it hop by hop, so that check_redirect and
  // the https rule see the target before a request goes there.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSecs);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, user_agent().c_str());
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t->errbuf);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, static_cast<long>(kBodyPiece));
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HttpResponse::Transfer::on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, t.get());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpResponse::Transfer::on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, t.get());
  if (!impl->overrides.ca_file.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, impl->overrides.ca_file.c_str());
  for (const auto& entry : impl->overrides.connect_to) t->connect_to.add(entry);
  if (t->connect_to.list) curl_easy_setopt(easy, CURLOPT_CONNECT_TO, t->connect_to.list);
  for (const auto& [name, value] : request.headers) t->request_headers.add(name + ": " + value);
  // An empty value removes the header curl would add by itself to some requests with a body, which
  // would make it wait for a 100 answer before sending that body.
  t->request_headers.add("Expect:");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t->request_headers.list);
  configure_method(easy, request, t->request_body);
  curl_multi_add_handle(t->slot->multi, easy);
  t->attached = true;
  return t;
}

// The request for the next hop: 301/302/303 become a GET without a body; credentials stay
// only while host and port stay the same.
static HttpRequest next_hop(HttpRequest request, long status, const WebUrl& from, const WebUrl& to) {
  // 307 and 308 skip this block and repeat the method and body unchanged. HEAD stays HEAD, so
  // following a redirect does not turn it into a download.
  if (status == 301 || status == 302 || status == 303) {
    if (request.method != "HEAD") request.method = "GET";
    request.body.reset();
    std::erase_if(request.headers, [](const auto& h) { return same_name(h.first, "Content-Type"); });
  }
  const auto host = [](const WebUrl& url) { return to_lower_ascii(web_url_part(url.get(), CURLUPART_HOST)); };
  // The flag fills in the port that the scheme implies, so under https an address with port 443
  // written out matches one without it. A step from http to https on default ports goes from 80 to
  // 443, which counts as another origin and drops the credentials.
  const auto port = [](const WebUrl& url) { return web_url_part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT); };
  const bool same_origin = host(from) == host(to) && port(from) == port(to);
  if (!same_origin)
    std::erase_if(request.headers,
                  [](const auto& h) { return same_name(h.first, "Authorization") || same_name(h.first, "Cookie"); });
  request.url = web_url_part(to.get(), CURLUPART_URL);
  return request;
}

std::expected<HttpResponse, TransportError> HttpClient::send(const HttpRequest& first) const {
  HttpRequest request = first;
  auto url = parse_target(request.url, nullptr);
  if (!url) return std::unexpected(url.error());
  // Applied to the first address and to each redirect target, so an answer cannot move an https
  // request on to plain http.
  const auto insecure = [this](const WebUrl& target) {
    return impl_->https_only && to_lower_ascii(web_url_part(target.get(), CURLUPART_SCHEME)) != "https";
  };
  if (insecure(*url))
    return std::unexpected(TransportError{TransportErrorKind::InsecureScheme, "only https allowed: " + request.url});
  std::vector<std::string> visited = {request.url};
  // One wait for the final answer, however many hops lead to it.
  const auto deadline = Clock::now() + impl_->timeout;
  for (;;) {
    // start_transfer takes url over, so this copy stays behind as the base for a relative Location
    // and for the origin comparison in next_hop.
    WebUrl current(curl_url_dup(url->get()));
    auto started = start_transfer(impl_, request, std::move(*url), deadline);
    if (!started) return std::unexpected(started.error());
    auto& transfer = *started;
    const auto state = transfer->pump([&] { return transfer->headers_done; }, deadline);
    if (state == HttpResponse::Transfer::Pump::TimedOut) return std::unexpected(timed_out());
    if (state == HttpResponse::Transfer::Pump::Cancelled) return std::unexpected(cancelled());
    if (!transfer->headers_done) {
      if (transfer->result != CURLE_OK) return std::unexpected(transport_error(transfer->result, transfer->errbuf));
      return std::unexpected(TransportError{TransportErrorKind::Other, "connection closed before an answer"});
    }
    HttpResponse response(std::move(transfer));
    const auto location = response.header("Location");
    // A redirect status without a Location goes to the caller as a final answer, as there is
    // nowhere to go.
    if (!is_redirect_status(response.status()) || !location) return response;

    auto target = parse_target(*location, &current);
    if (!target) return std::unexpected(target.error());
    const std::string host = web_url_part(target->get(), CURLUPART_HOST);
    if (auto verdict = check_redirect({host, visited}, impl_->base); !verdict)
      return std::unexpected(TransportError{TransportErrorKind::Redirect, verdict.error()});
    if (insecure(*target))
      return std::unexpected(
          TransportError{TransportErrorKind::InsecureScheme, "redirect to non-https address rejected: " + *location});
    // Comes after the checks, so no time is spent reading the body of a refused redirect. The
    // response is destroyed at the end of this pass, which puts its slot on top of the idle list
    // for the next hop, where a fully read connection can be used again.
    if (auto broken = response.transfer_->drain(kRedirectBodyDrain, deadline)) return std::unexpected(*broken);
    request = next_hop(std::move(request), response.status(), current, *target);
    visited.push_back(request.url);
    url = std::move(target);
  }
}

HttpResponse::HttpResponse(std::unique_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
HttpResponse::HttpResponse(HttpResponse&&) noexcept = default;
HttpResponse& HttpResponse::operator=(HttpResponse&&) noexcept = default;
HttpResponse::~HttpResponse() = default;

std::uint16_t HttpResponse::status() const { return static_cast<std::uint16_t>(transfer_->status); }
const std::string& HttpResponse::final_url() const { return transfer_->url_text; }

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  // Names match in either case, and the first of several headers with the same name wins.
  for (const auto& [key, value] : transfer_->headers)
    if (same_name(key, name)) return value;
  return std::nullopt;
}

namespace {

// Installs a sink on a transfer for one read.
class SinkInstalled {
 public:
  SinkInstalled(HttpResponse::Transfer& transfer, const BodySink& sink) : transfer_(transfer) {
    // The transfer keeps the address of the caller's sink, so the destructor has to clear it even
    // when the sink throws. Body bytes that arrive between reads then go to the buffer.
    transfer_.sink = &sink;
    transfer_.handed = 0;
  }
  ~SinkInstalled() { transfer_.sink = nullptr; }
  SinkInstalled(const SinkInstalled&) = delete;
  SinkInstalled& operator=(const SinkInstalled&) = delete;

 private:
  HttpResponse::Transfer& transfer_;
};

}  // namespace

std::expected<std::size_t, BodyError> HttpResponse::Transfer::read_until(const BodySink& sink,
                                                                         Clock::time_point deadline,
                                                                         const std::string& stalled) {
  const SinkInstalled installed(*this, sink);
  const auto refused = [this] { return std::unexpected(BodyError{BodyErrorKind::Refused, *refusal}); };
  // A refusal kept from an earlier read ends this one before the sink sees anything. Otherwise the
  // waiting bytes go first, and if there were some, the read returns without touching the network.
  if (refusal || !hand_over_waiting()) return refused();
  if (handed > 0) return handed;

  const auto state = pump([this] { return handed > 0 || refusal.has_value(); }, deadline);
  // A refusal outranks progress: if one round delivers three pieces and the sink takes two, the
  // read reports the refusal and not the two pieces' size.
  if (refusal) return refused();
  // Accepted bytes outrank a failure in the same round. The failure is not lost: finished and
  // result stay set, so the next read reports it.
  if (handed > 0) return handed;
  if (state == Pump::TimedOut) return std::unexpected(BodyError{BodyErrorKind::TimedOut, stalled});
  if (state == Pump::Cancelled) return std::unexpected(BodyError{BodyErrorKind::Cancelled, kCancelledText});
  if (result != CURLE_OK)
    return std::unexpected(BodyError{BodyErrorKind::Broken, transport_error(result, errbuf).description});
  return 0;
}

std::expected<std::size_t, BodyError> HttpResponse::read_into(const BodySink& sink) {
  auto& t = *transfer_;
  const auto seconds = std::to_string(t.client->timeout.count());
  // The deadline starts anew with each call, so a long body may take more than the time-out in
  // total as long as data keeps coming.
  return t.read_until(sink, Clock::now() + t.client->timeout, "operation timed out: no data for " + seconds + " s");
}

std::expected<std::string, BodyError> HttpResponse::read_all(std::size_t limit) {
  auto& t = *transfer_;
  const std::string too_large = "the answer is longer than " + std::to_string(limit) + " bytes";
  const std::string late =
      "operation timed out: the answer took longer than " + std::to_string(t.client->timeout.count()) + " s";
  std::string body;
  const BodySink append = [&](std::string_view piece) -> Result<> {
    // This test keeps body.size() within limit, so the subtraction cannot wrap. With a limit of 10
    // and 8 bytes held, a piece of 2 fits and a piece of 3 is refused.
    if (piece.size() > limit - body.size()) return fail(too_large);
    body.append(piece);
    return {};
  };
  for (;;) {
    auto got = t.read_until(append, t.exchange_deadline, late);
    if (!got && got.error().kind == BodyErrorKind::Refused)
      return std::unexpected(BodyError{BodyErrorKind::TooLarge, too_large});
    if (!got) return std::unexpected(got.error());
    if (*got == 0) return body;
  }
}

// global_init has to run before curl_share_init. A time-out of 0 does not mean unlimited: the
// deadline is then already reached, and the wait for headers ends after one round of work.
Result<HttpClientPtr> build_http_client(std::string_view base, std::uint64_t timeout_secs) {
  global_init();
  auto impl = std::make_shared<HttpClient::Impl>();
  impl->base = std::string(base);
  impl->timeout = std::chrono::seconds(timeout_secs);
  impl->overrides = transport_overrides();
  impl->share = curl_share_init();
  if (impl->share == nullptr) return fail("failed to create the HTTP client");
  curl_share_setopt(impl->share, CURLSHOPT_LOCKFUNC, &lock_share);
  curl_share_setopt(impl->share, CURLSHOPT_UNLOCKFUNC, &unlock_share);
  curl_share_setopt(impl->share, CURLSHOPT_USERDATA, impl.get());
  // Lookups and TLS sessions are shared, so a new slot can skip a DNS query and resume a session;
  // open connections stay with the slot that made them.
  curl_share_setopt(impl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(impl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  return HttpClientPtr(new HttpClient(std::move(impl)));
}

}  // namespace quorvane
