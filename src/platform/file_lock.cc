#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/file_ops.h"

namespace dalvex::platform {

// flock, not fcntl: an fcntl lock belongs to the process, so two loggers of one process would
// both hold it, and closing any other descriptor of the file would drop it.
std::optional<FileLock> FileLock::Acquire(const std::string& path, std::string& refusal) {
  // Read-only is enough for flock, and lets users whose group may only read the file lock it.
  const int fd = OpenRegularFile(path, O_RDONLY | O_CREAT, refusal);
  if (fd < 0) return std::nullopt;
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    ::close(fd);
    return std::nullopt;
  }
  return FileLock(fd);
}

}  // namespace dalvex::platform
