/*
 * Starts children with posix_spawn and has them reaped, either by the caller's wait or by a
 * background thread. spawn_process prepares signal attributes and file actions, launches the
 * program and returns a Process holding the pid. A positive pid_ marks a child still to be reaped;
 * a successful wait, a detach or a move sets it to -1. run_captured adds two pipes and a poll
 * loop, while open_with_desktop starts its handler and detaches at once.
 */
#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/os_error.hpp"

extern char** environ;

namespace quorvane::platform {
namespace {

namespace fs = std::filesystem;

// Signal numbers are negated so they cannot collide with exit codes, which run from 0 to 255:
// exit(3) gives {3, false}, SIGKILL gives {-9, true}. Any other status keeps the defaults.
ExitStatus decode_status(int status) {
  if (WIFSIGNALED(status)) return {-WTERMSIG(status), true};
  if (WIFEXITED(status)) return {WEXITSTATUS(status), false};
  return {};
}

// Without a waitpid an ended child would stay a zombie for as long as the launcher runs.
void reap_in_background(pid_t pid) {
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

// Each set-up call's result is kept: a child started after a failed one would run in the wrong
// folder or with the wrong streams.
struct SpawnActions {
  posix_spawn_file_actions_t actions{};
  // Must stay below actions: members are initialised in order of declaration, and this call fills
  // that one. After a failed init there is nothing to destroy.
  int init_error = posix_spawn_file_actions_init(&actions);
  ~SpawnActions() {
    if (init_error == 0) posix_spawn_file_actions_destroy(&actions);
  }
};

struct SpawnAttributes {
  posix_spawnattr_t attr{};
  int init_error = posix_spawnattr_init(&attr);
  ~SpawnAttributes() {
    if (init_error == 0) posix_spawnattr_destroy(&attr);
  }
};

// Default signal dispositions and an empty mask, whatever the launcher's threads block or
// ignore; the first failing call's error number, or 0.
int set_up_attributes(SpawnAttributes& attributes) {
  sigset_t all_signals, no_signals;
  sigfillset(&all_signals);
  sigemptyset(&no_signals);
  int rc = attributes.init_error;
  // The flags make the two sets below count; without them posix_spawn ignores both.
  if (rc == 0) rc = posix_spawnattr_setflags(&attributes.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&attributes.attr, &all_signals);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&attributes.attr, &no_signals);
  return rc;
}

// The child's standard streams, working folder and closed descriptors; the first failing call's
// error number, or 0.
int set_up_file_actions(SpawnActions& file_actions, const ProcessSpec& spec) {
  // The child carries out the actions in the order they are added, so the closing comes last;
  // earlier it would close the descriptors that the dup2 actions copy from.
  auto* actions = &file_actions.actions;
  int rc = file_actions.init_error;
  if (rc == 0 && spec.stdin_null)
    rc = posix_spawn_file_actions_addopen(actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (rc == 0 && spec.stdout_fd >= 0) rc = posix_spawn_file_actions_adddup2(actions, spec.stdout_fd, STDOUT_FILENO);
  if (rc == 0 && spec.stderr_fd >= 0) rc = posix_spawn_file_actions_adddup2(actions, spec.stderr_fd, STDERR_FILENO);
  if (rc == 0 && spec.working_dir) rc = posix_spawn_file_actions_addchdir_np(actions, spec.working_dir->c_str());
  // Nothing of the launcher's own leaks into the child: sockets, files, pipes.
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(actions, 3);
  return rc;
}

}  // namespace

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    // The child held until now loses its owner, so the reaper takes it before its pid is
    // overwritten.
    if (pid_ > 0) reap_in_background(pid_);
    pid_ = other.pid_;
    other.pid_ = -1;
  }
  return *this;
}

Process::~Process() {
  if (pid_ > 0) reap_in_background(pid_);
}

Result<ExitStatus> Process::wait() {
  if (pid_ <= 0) return fail("no process");
  int status = 0;
  pid_t got = 0;
  while ((got = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
  }
  if (got < 0) return fail(last_os_error_text());
  // Cleared once the child is reaped, because the system may reuse the number and the destructor
  // would start a reaper for it. After a failed wait the pid stays.
  pid_ = -1;
  return decode_status(status);
}

void Process::detach() {
  if (pid_ > 0) reap_in_background(pid_);
  pid_ = -1;
}

Result<Process> spawn_process(const ProcessSpec& spec) {
  SpawnActions file_actions;
  SpawnAttributes attributes;
  if (const int rc = set_up_attributes(attributes); rc != 0) return fail(os_error_text(rc));
  if (const int rc = set_up_file_actions(file_actions, spec); rc != 0) return fail(os_error_text(rc));

  // A path with a folder in it names the file as seen from here: the child changes to its
  // working folder before the program is looked up, where a relative path names another file.
  const bool search_path = spec.program.string().find('/') == std::string::npos;
  fs::path program = spec.program;
  if (!search_path && program.is_relative()) {
    std::error_code ec;
    program = fs::absolute(program, ec);
    if (ec) return fail(os_error_text(ec));
  }
  std::vector<std::string> argv_text;
  argv_text.push_back(program.string());
  argv_text.insert(argv_text.end(), spec.args.begin(), spec.args.end());
  std::vector<char*> argv;
  // Pointers are taken only when argv_text is complete: growing the vector could move the strings
  // and leave them dangling.
  for (auto& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  const auto* actions = &file_actions.actions;
  const int rc = search_path ? posix_spawnp(&pid, argv[0], actions, &attributes.attr, argv.data(), environ)
                             : posix_spawn(&pid, argv[0], actions, &attributes.attr, argv.data(), environ);
  if (rc != 0) return fail(os_error_text(rc));
  return Process(pid);
}

Result<CapturedRun> run_captured(const std::filesystem::path& program, const std::vector<std::string>& args) {
  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return fail(last_os_error_text());
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    // Taken before the closes, which may change errno.
    const auto text = last_os_error_text();
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return fail(text);
  }
  // The parent's write ends are closed right after the start: while one stays open, read never
  // reports the end of that stream.
  auto process = spawn_process({program, args, std::nullopt, out_pipe[1], err_pipe[1], true});
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  CapturedRun run;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.stdout_text, &run.stderr_text};
  // A failed start skips the loop, so the read ends are still closed before the error is returned.
  int open_count = process ? 2 : 0;
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[8192];
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        // poll skips a negative descriptor, so a finished stream no longer wakes the loop while
        // the other is still read.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  ::close(out_pipe[0]);
  ::close(err_pipe[0]);
  if (!process) return fail(process.error());
  // Waiting before the pipes are drained could hang, as a child blocked on a full pipe never ends.
  // A nonzero exit code is not an error here; the caller finds it in status.
  auto status = process->wait();
  if (!status) return fail(status.error());
  run.status = *status;
  return run;
}

Result<> open_with_desktop(const std::string& target) {
  auto process = spawn_process({"xdg-open", {target}, std::nullopt, -1, -1, true});
  if (!process) return fail(process.error());
  process->detach();
  return {};
}

}  // namespace quorvane::platform
