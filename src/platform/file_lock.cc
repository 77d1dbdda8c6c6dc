#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <utility>

#include "platform/file_ops.h"

namespace dalvex::platform {

// flock, not fcntl: an fcntl lock belongs to the process, so two loggers of one process would
// both hold it, and closing any other descriptor of the file would drop it. flock cannot wait
// with a time limit, so a busy lock is tried again after pauses that grow from 1 ms to 20 ms:
// an ordinary holder keeps it for one write, and is seen to let go at once.
std::optional<FileLock> FileLock::Acquire(const std::string& path, std::string& refusal,
                                          std::chrono::milliseconds patience, bool* busy) {
  if (busy != nullptr) *busy = false;
  // Read-only is enough for flock, and lets users whose group may only read the file lock it.
  UniqueFd fd(OpenRegularFile(path, O_RDONLY | O_CREAT, refusal));
  if (fd.get() < 0) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + patience;
  std::chrono::milliseconds pause(1);
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return std::nullopt;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      if (busy != nullptr) *busy = true;
      return std::nullopt;
    }
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
  return FileLock(std::move(fd));
}

}  // namespace dalvex::platform
