/*
 * Runs a function directly, or in a child with reduced rights when the caller is root.
 */
#include "support/unprivileged.hpp"

#include <unistd.h>

#include <stdexcept>

#include "support/child_run.hpp"

namespace quorvane::test {

std::string run_unprivileged(const std::function<std::string()>& fn) {
  if (::geteuid() != 0) return fn();
  // The group goes first, since after setuid the process may no longer change it.
  const auto as_nobody = [] { return ::setgid(65534) == 0 && ::setuid(65534) == 0; };
  auto out = run_in_child(as_nobody, fn);
  if (!out) throw std::runtime_error("the unprivileged run could not drop root's rights");
  return *out;
}

}  // namespace quorvane::test
