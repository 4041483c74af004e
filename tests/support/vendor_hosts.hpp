// The game vendor's hosts for tests: files by host and path on one loopback TLS server that
// answers for every known host. A held file sends its first half and then nothing until the
// hosts go away, a transfer that stalls.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "support/loopback_server.hpp"

namespace quorvane::test {

class VendorHosts {
 public:
  // Serves at once.
  VendorHosts();
  ~VendorHosts();
  VendorHosts(const VendorHosts&) = delete;
  VendorHosts& operator=(const VendorHosts&) = delete;

  // Serves bytes at https://host/path, which it returns.
  std::string add(const std::string& host, const std::string& path, std::string bytes);
  // From now on the file at host and path is held.
  void hold(const std::string& host, const std::string& path);
  // Waits (up to 30 s) until a held file has begun to go out; false when none did.
  bool wait_for_held_transfer();
  const LoopbackServer& server() const { return server_; }

 private:
  void answer(const httplib::Request& request, httplib::Response& response);
  void send_and_hold(const std::string& bytes, httplib::Response& response);

  LoopbackServer server_;
  std::mutex mutex_;
  std::map<std::string, std::string> files_;  // host + path
  std::set<std::string> held_;
  bool holding_ = false;
  bool released_ = false;
  std::condition_variable held_cv_;
  std::condition_variable released_cv_;
};

}  // namespace quorvane::test
