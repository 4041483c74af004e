/*
 * Serves registered bytes for many host names from one loopback server, choosing by Host header
 * plus path. A held file stops halfway, letting a test act in mid-transfer. The mutex guards the
 * file tables and the flags shared between test and server threads.
 */
#include "support/vendor_hosts.hpp"

#include <chrono>

namespace quorvane::test {
namespace {

constexpr std::chrono::seconds kLongestHold{30};

}  // namespace

VendorHosts::VendorHosts() {
  server_.http().Get(
      ".*", [this](const httplib::Request& request, httplib::Response& response) { answer(request, response); });
  server_.start();
}

// Wakes a held transfer, which could otherwise wait out its 30 seconds.
VendorHosts::~VendorHosts() {
  std::lock_guard lock(mutex_);
  released_ = true;
  released_cv_.notify_all();
}

std::string VendorHosts::add(const std::string& host, const std::string& path, std::string bytes) {
  std::lock_guard lock(mutex_);
  files_[host + path] = std::move(bytes);
  return "https://" + host + path;
}

void VendorHosts::hold(const std::string& host, const std::string& path) {
  std::lock_guard lock(mutex_);
  held_.insert(host + path);
}

// Returns false if no transfer reaches its hold in time. The flag is never reset, so later calls
// return true at once.
bool VendorHosts::wait_for_held_transfer() {
  std::unique_lock lock(mutex_);
  return held_cv_.wait_for(lock, kLongestHold, [this] { return holding_; });
}

void VendorHosts::answer(const httplib::Request& request, httplib::Response& response) {
  const std::string host_header = request.get_header_value("Host");
  // The port is cut off to match the keys from add(): "a.example:8443" with "/x" gives
  // "a.example/x".
  const std::string key = host_header.substr(0, host_header.find(':')) + request.path;
  std::lock_guard lock(mutex_);
  const auto found = files_.find(key);
  if (found == files_.end()) {
    response.status = 404;
    return;
  }
  if (held_.contains(key)) return send_and_hold(found->second, response);
  response.set_content(found->second, "application/octet-stream");
}

void VendorHosts::send_and_hold(const std::string& bytes, httplib::Response& response) {
  // Announces the full size but sends half: for 10 bytes, 5 go out, then the call at offset 5
  // waits and returns false, which aborts the response. The bytes are captured by copy because the
  // provider runs after answer() has returned.
  response.set_content_provider(bytes.size(), "application/octet-stream",
                                [this, bytes](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                  if (offset == 0) return sink.write(bytes.data(), bytes.size() / 2);
                                  std::unique_lock lock(mutex_);
                                  holding_ = true;
                                  held_cv_.notify_all();
                                  released_cv_.wait_for(lock, kLongestHold, [this] { return released_; });
                                  return false;
                                });
}

}  // namespace quorvane::test
