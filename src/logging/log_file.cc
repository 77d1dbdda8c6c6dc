#include "logging/log_file.h"

#include <fmt/format.h>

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

LogAppendResult Refused(const std::string& log_path, const std::string& path,
                        const std::string& kind) {
  return {false, fmt::format("The log {} is not written: {} is {}, not a regular file; remove it.",
                             log_path, path, kind)};
}

}  // namespace

// The lock sits on a file of its own, which is never renamed or removed. A lock on the log
// itself would move with it to ".bak": a writer that waited for it would then hold the backup,
// and the new log would stand unlocked between the rename and its first write, so each writer
// would have to compare the inode of what it locked with the path's and start again.
std::string LogLockPath(const std::string& log_path) { return log_path + ".lock"; }

LogAppendResult AppendLogEntry(std::int64_t size_limit, const std::string& path,
                               std::string_view entry) {
  std::string refusal;
  // Without the lock (a lock file that cannot be opened) the entry is still written: that risks
  // only a race between two rotations, while dropping it would lose it for certain. A lock
  // file that is not a regular file was put there by someone else, and stops the entry.
  const std::string lock_path = LogLockPath(path);
  const std::optional<platform::FileLock> lock = platform::FileLock::Acquire(lock_path, refusal);
  if (!refusal.empty()) return Refused(path, lock_path, refusal);
  // A backup that is not a regular file is refused before every entry, not only when a rotation
  // is due, so that the open of the data source already says so.
  const std::string backup = path + ".bak";
  if (std::optional<std::string> kind = platform::NonRegularFileKind(backup))
    return Refused(path, backup, *kind);
  std::optional<platform::AppendFile> file = platform::AppendFile::Open(path, refusal);
  if (!refusal.empty()) return Refused(path, path, refusal);
  if (!file) return {};
  const bool rotate = file->Size().value_or(0) > size_limit;
  if (rotate) {
    // rename replaces the old backup in one step, so that a reader always finds a whole one; it
    // moves a link put in place since the test above instead of following it.
    platform::MoveFileReplacing(path, backup);
    file = platform::AppendFile::Open(path, refusal);
    if (!refusal.empty()) return Refused(path, path, refusal);
    if (!file) return {};
    file->Write(kRotationBanner);
  }
  return {file->Write(entry), ""};
}

}  // namespace dalvex
