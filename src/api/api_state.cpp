#include "api/api_state.hpp"

namespace quorvane {

std::string current_api_base(const ApiClient& api) {
  std::lock_guard lock(api.base_mutex);
  return api.base;
}

void clear_session_memory(ApiClient& api) {
  std::lock_guard lock(api.session_mutex);
  api.session.reset();
}

}  // namespace quorvane
