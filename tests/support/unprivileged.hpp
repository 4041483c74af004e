// Runs a piece of a test without root's rights, so refused permissions can be shown as root too.
#pragma once

#include <functional>
#include <string>

namespace quorvane::test {

// Runs fn and returns its text. As root, fn runs in a forked child under the user "nobody"
// (uid and gid 65534); folders it must reach have to be open to others.
std::string run_unprivileged(const std::function<std::string()>& fn);

}  // namespace quorvane::test
