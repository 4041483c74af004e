#include "api/api_state.hpp"

#include "util/text.hpp"

namespace quorvane {

std::string ApiClient::current_api_base() const {
  std::lock_guard lock(mutex_);
  return base_;
}

void ApiClient::switch_base(std::string base) {
  std::lock_guard lock(mutex_);
  if (base == base_) return;
  base_ = std::move(base);
  session_.reset();
}

bool ApiClient::keep_session(std::string_view issuing_base, Session session) {
  std::lock_guard lock(mutex_);
  if (without_trailing_slashes(issuing_base) != without_trailing_slashes(base_)) return false;
  session_ = std::move(session);
  return true;
}

void ApiClient::clear_session_memory() {
  std::lock_guard lock(mutex_);
  session_.reset();
}

void ApiClient::forget_session_holding(std::string_view refresh_token) {
  std::lock_guard lock(mutex_);
  if (session_ && session_->refresh_token == refresh_token) session_.reset();
}

}  // namespace quorvane
