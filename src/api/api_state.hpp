// The API client state: the API base address in use and the session signed in against it, kept
// under one lock so that a session never outlives the base that issued it.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace quorvane {

struct Session {
  std::string access_token;
  std::string refresh_token;
  nlohmann::json user;
};

class ApiClient {
 public:
  explicit ApiClient(std::string base_address) : base_(std::move(base_address)) {}
  ApiClient(const ApiClient&) = delete;
  ApiClient& operator=(const ApiClient&) = delete;

  // A copy of the base address in use (no trailing "/" or "/api").
  std::string current_api_base() const;
  // read(base, session) with both taken together under the lock, so the session read is the one
  // of that base. It runs under the lock, which the window's thread takes too: copy, and nothing
  // more (no file, no network, no key store).
  template <class Read>
  auto read(Read&& read) const {
    std::lock_guard lock(mutex_);
    return std::forward<Read>(read)(std::as_const(base_), std::as_const(session_));
  }

  // Makes base the one in use and empties the session in memory, in one step; nothing changes
  // when base already is the one in use.
  void switch_base(std::string base);
  // Keeps session as the signed-in one when the base that issued it is still in use; false,
  // with nothing kept, when the base was switched while its answer was on the way.
  bool keep_session(std::string_view issuing_base, Session session);
  // Empties the session in memory; the session file is not touched.
  void clear_session_memory();
  // Empties the session in memory when it still holds this refresh token.
  void forget_session_holding(std::string_view refresh_token);

 private:
  mutable std::mutex mutex_;
  std::string base_;
  std::optional<Session> session_;
};

}  // namespace quorvane
