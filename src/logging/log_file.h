// Appending one entry to a log file, rotating the file to ".bak" when it has grown past its
// limit, safely against writers in other processes and against files planted in the folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dalvex {

// "<log path>.lock": the file whose lock every writer of the log holds around one entry.
std::string LogLockPath(const std::string& log_path);

// What became of one entry.
struct LogAppendResult {
  bool written = false;
  // Why nothing was written when a file of the log (the log, its ".bak" or its lock) is not a
  // regular file: a message that names the file; empty otherwise.
  std::string refusal;
};

// Appends `entry` to the file at `path` with one write. Before that, when the file is strictly
// larger than `size_limit` bytes, it replaces "<path>.bak" and a new file starts with a banner.
// The size test, the rename and the write happen under the lock of LogLockPath, so that no
// writer, in this process or another, rotates a file that another has just started or splits
// an entry between the two files. A lock that another holder keeps for longer than about a
// second (a process stopped while it logged) is not waited for: the entry is written without
// rotating, and later entries of this process only try the lock until it is free again.
// Failures of the size query and the rename are ignored.
// The folder may be writable by a whole group: a symbolic link, a FIFO or anything else but a
// regular file at the log, its ".bak" or its lock is never followed, waited for or renamed
// over; the entry is refused instead.
LogAppendResult AppendLogEntry(std::int64_t size_limit, const std::string& path,
                               std::string_view entry);

}  // namespace dalvex
