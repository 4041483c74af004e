/*
 * The child's text travels back through a pipe and its exit status tells the outcome: 0 for a
 * complete text, kNotPrepared for a refused setup, anything else for a failure.
 */
#include "support/child_run.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace quorvane::test {
namespace {

constexpr int kNotPrepared = 77;

std::string read_until_closed(int fd) {
  std::string out;
  char chunk[4096];
  for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) out.append(chunk, static_cast<std::size_t>(n));
  return out;
}

}  // namespace

std::optional<std::string> run_in_child(const std::function<bool()>& prepare, const std::function<std::string()>& fn) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    ::close(pipe_fds[0]);
    // _exit skips the exit handlers and stdio buffers copied from the parent, which could
    // otherwise take effect twice.
    if (!prepare()) ::_exit(kNotPrepared);
    const std::string out = fn();
    const bool written = ::write(pipe_fds[1], out.data(), out.size()) == static_cast<ssize_t>(out.size());
    ::_exit(written ? 0 : 3);
  }
  ::close(pipe_fds[1]);
  // Read before waiting: a text larger than the pipe's buffer would leave the child blocked in
  // write and the parent in waitpid.
  const std::string out = read_until_closed(pipe_fds[0]);
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == kNotPrepared) return std::nullopt;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("the child's run failed");
  return out;
}

}  // namespace quorvane::test
