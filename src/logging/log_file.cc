#include "logging/log_file.h"

#include <fmt/format.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <set>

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

// How long an entry waits for the lock of its log. An ordinary holder keeps it for one entry;
// one that keeps it longer is most likely a process that was stopped (Ctrl-Z on a program
// that was logging), which would hold it for ever.
constexpr std::chrono::milliseconds kLockPatience(1000);

// The lock files of this process's logs whose lock was last found held past kLockPatience.
// Their entries only try the lock until they get it again, so that a stopped holder costs one
// wait, not one per entry.
class StuckLocks {
 public:
  bool Contains(const std::string& lock_path) {
    std::lock_guard<std::mutex> lock(mutex_);
    return paths_.count(lock_path) != 0;
  }
  void Note(const std::string& lock_path, bool stuck) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stuck) {
      paths_.insert(lock_path);
    } else {
      paths_.erase(lock_path);
    }
  }

 private:
  std::mutex mutex_;
  std::set<std::string> paths_;  // guarded by mutex_
};

StuckLocks& Stuck() {
  static StuckLocks stuck;
  return stuck;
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
  // Without the lock (a lock file that cannot be opened, or one held past kLockPatience) the
  // entry is still written, only never rotating: that risks at most that the entry lands in a
  // file that another writer is just moving to ".bak", while dropping it would lose it for
  // certain and waiting would hold up the call that logs. A lock file that is not a regular
  // file was put there by someone else, and stops the entry.
  const std::string lock_path = LogLockPath(path);
  bool busy = false;
  const std::optional<platform::FileLock> lock = platform::FileLock::Acquire(
      lock_path, refusal,
      Stuck().Contains(lock_path) ? std::chrono::milliseconds(0) : kLockPatience, &busy);
  if (!refusal.empty()) return Refused(path, lock_path, refusal);
  Stuck().Note(lock_path, busy);
  // A backup that is not a regular file is refused before every entry, not only when a rotation
  // is due, so that the open of the data source already says so.
  const std::string backup = path + ".bak";
  if (std::optional<std::string> kind = platform::NonRegularFileKind(backup))
    return Refused(path, backup, *kind);
  std::optional<platform::AppendFile> file = platform::AppendFile::Open(path, refusal);
  if (!refusal.empty()) return Refused(path, path, refusal);
  if (!file) return {};
  const bool rotate = lock && file->Size().value_or(0) > size_limit;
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
