// Whole-file reads, and writes that replace a file in one step: the bytes go to a temporary file
// in the same folder, which is flushed and renamed over the target, so a failed write leaves the
// old file whole and no half-written file is ever seen under the target's name; and the removal
// of the temporaries that killed writes left.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace quorvane {

// Permissions of the file that takes the target's place.
struct ReplaceMode {
  mode_t mode;         // for a new file, and always when keep_existing is false
  bool keep_existing;  // a file already there keeps its own permissions
};

// Readable by others unless the player narrowed an existing file's permissions.
inline constexpr ReplaceMode kSharedFileMode{0644, true};
// Only the user, whatever the old file had (secrets).
inline constexpr ReplaceMode kPrivateFileMode{0600, false};

// An open file descriptor, closed when it goes out of scope.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  bool is_open() const { return fd_ >= 0; }
  int get() const { return fd_; }
  int release();
  // Closes now; the OS error's text when closing reports one (a late write error).
  Result<> close();

 private:
  int fd_;
};

// Writes every byte to fd, resuming after partial writes and interruptions; the OS error's
// text on failure.
Result<> write_all(int fd, std::string_view bytes);

// The file's bytes; the OS error's text when it cannot be read.
Result<std::string> read_file_bytes(const std::filesystem::path& path);

// Replaces path's content with bytes. The error is the OS error's text; no temporary file is
// left behind on any failure. The temporaries that earlier writes of path left when they were
// killed are removed first.
Result<> replace_file(const std::filesystem::path& path, std::string_view bytes, ReplaceMode mode = kSharedFileMode);

// Which of a file's left temporaries remove_left_temporaries takes.
enum class LeftTemporaries {
  FromEarlierRuns,  // only those older than this process: a write of ours may fill a newer one
  All,              // every one: the caller keeps its own writes of the file from running meanwhile
};

// Removes the temporaries that replace_file's writes of target left beside it when they were
// cut off before their rename (the process killed). One that a running write holds is kept,
// whichever are asked for. Failures are ignored.
void remove_left_temporaries(const std::filesystem::path& target,
                             LeftTemporaries which = LeftTemporaries::FromEarlierRuns);

}  // namespace quorvane
