// Runs a piece of a test in a forked child set up apart from the test (other rights, namespaces
// of its own), and brings its text back.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace quorvane::test {

// Forks; the child runs prepare and then, when prepare gave true, fn, and the parent returns
// fn's text. Nothing when prepare gave false. Throws when the child cannot start or fails.
std::optional<std::string> run_in_child(const std::function<bool()>& prepare, const std::function<std::string()>& fn);

}  // namespace quorvane::test
