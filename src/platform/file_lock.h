// An exclusive advisory lock that processes, and objects inside one process, take in turn.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "platform/unique_fd.h"

namespace dalvex::platform {

// Holds the lock of one file from Acquire until destruction. The lock belongs to this object's
// own open of the file, so two objects exclude each other even inside one process. Advisory:
// it keeps out only those who take it too.
class FileLock {
 public:
  // Opens the regular file at `path` (created with kPrivateFileMode when missing) as
  // OpenRegularFile does, and waits for its lock at most `patience` (zero: only a try). Nothing
  // when the file cannot be opened or locked; `refusal` then says what stands at the path when
  // it is not a regular file (a symbolic link, a FIFO), and `busy` (when given) is set when
  // another holder kept the lock for longer than `patience`: a holder may be a process that
  // was stopped, and would keep it for ever.
  static std::optional<FileLock> Acquire(const std::string& path, std::string& refusal,
                                         std::chrono::milliseconds patience, bool* busy = nullptr);

  FileLock(FileLock&&) noexcept = default;
  FileLock& operator=(FileLock&&) noexcept = default;

 private:
  explicit FileLock(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;  // the only descriptor of this open: closing it releases the lock
};

}  // namespace dalvex::platform
