// Starting programs with an argument vector (never through a shell), waiting for them, and
// reaping the ones nobody waits for.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace quorvane::platform {

struct ProcessSpec {
  std::filesystem::path program;  // a bare name is looked up on PATH
  std::vector<std::string> args;  // after the program name
  std::optional<std::filesystem::path> working_dir;
  // Descriptors for the child's standard output and error; -1 keeps the launcher's own.
  int stdout_fd = -1;
  int stderr_fd = -1;
  bool stdin_null = true;  // standard input from /dev/null
};

struct ExitStatus {
  int code = -1;  // the exit code, or -signal when a signal ended the process
  bool signaled = false;
};

class Process {
 public:
  explicit Process(pid_t pid) : pid_(pid) {}
  Process(Process&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  // A process neither waited for nor detached is reaped in the background.
  ~Process();

  std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }
  // Blocks until the process ends; an error text when waiting fails.
  Result<ExitStatus> wait();
  // Leaves the process to run on; it is reaped by a background thread when it ends.
  void detach();

 private:
  pid_t pid_;
};

// Other descriptors are not inherited (they are all opened close-on-exec).
Result<Process> spawn_process(const ProcessSpec& spec);

struct CapturedRun {
  ExitStatus status;
  std::string stdout_text;
  std::string stderr_text;
};
// Runs a program to its end with both output streams read concurrently.
Result<CapturedRun> run_captured(const std::filesystem::path& program, const std::vector<std::string>& args);

// Opens a folder or a web address with the desktop's handler (xdg-open; Windows: explorer /
// rundll32 url.dll,FileProtocolHandler). The handler is started and left to run.
Result<> open_with_desktop(const std::string& target);

}  // namespace quorvane::platform
