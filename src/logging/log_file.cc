#include "logging/log_file.h"

#include <optional>

#include "platform/file_lock.h"
#include "platform/file_ops.h"

namespace dalvex {
namespace {

constexpr std::string_view kRotationBanner =
    "-------------------------------------\n"
    "Log file size above the limit. Old log file copied to backup file (.bak). New log file "
    "started.\n"
    "-------------------------------------\n\n";

}  // namespace

// The lock sits on a file of its own, which is never renamed or removed. A lock on the log
// itself would move with it to ".bak": a writer that waited for it would then hold the backup,
// and the new log would stand unlocked between the rename and its first write, so each writer
// would have to compare the inode of what it locked with the path's and start again.
std::string LogLockPath(const std::string& log_path) { return log_path + ".lock"; }

bool AppendLogEntry(std::int64_t size_limit, const std::string& path, std::string_view entry) {
  // Without the lock (a lock file that cannot be opened) the entry is still written: that risks
  // only a race between two rotations, while dropping it would lose it for certain.
  const std::optional<platform::FileLock> lock = platform::FileLock::Acquire(LogLockPath(path));
  const bool rotate = platform::FileSize(path).value_or(0) > size_limit;
  // rename replaces the old backup in one step, so that a reader always finds a whole one.
  if (rotate) platform::MoveFileReplacing(path, path + ".bak");
  auto file = platform::AppendFile::Open(path);
  if (!file) return false;
  if (rotate) file->Write(kRotationBanner);
  return file->Write(entry);
}

}  // namespace dalvex
