// An exclusive advisory lock that processes, and objects inside one process, take in turn.
#pragma once

#include <optional>
#include <string>

namespace dalvex::platform {

// Holds the lock of one file from Acquire until destruction. The lock belongs to this object's
// own open of the file, so two objects exclude each other even inside one process. Advisory:
// it keeps out only those who take it too.
class FileLock {
 public:
  // Opens the regular file at `path` (created with kPrivateFileMode when missing) as
  // OpenRegularFile does, and waits for its lock, however long another holder keeps it. Nothing
  // when the file cannot be opened or locked; `refusal` then says what stands at the path when
  // it is not a regular file (a symbolic link, a FIFO).
  static std::optional<FileLock> Acquire(const std::string& path, std::string& refusal);

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace dalvex::platform
