/*
 * Polls a shared cancel flag and reports it as an ordinary failure, without clearing it.
 */
#include "util/progress.hpp"

namespace quorvane {

Result<> check_cancelled(const std::atomic<bool>& cancel) {
  if (cancel.load()) return fail(kCancelledText);
  return {};
}

}  // namespace quorvane
