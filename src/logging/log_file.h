// Appending one entry to a log file, rotating the file to ".bak" when it has grown past its
// limit, safely against writers in other processes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dalvex {

// "<log path>.lock": the file whose lock every writer of the log holds around one entry.
std::string LogLockPath(const std::string& log_path);

// Appends `entry` to the file at `path` with one write. Before that, when the file is strictly
// larger than `size_limit` bytes, it replaces "<path>.bak" and a new file starts with a banner.
// The size test, the rename and the write happen under the lock of LogLockPath, so that no
// writer, in this process or another, rotates a file that another has just started or splits
// an entry between the two files. Failures of the size query and the rename are ignored; false
// when the entry could not be written.
bool AppendLogEntry(std::int64_t size_limit, const std::string& path, std::string_view entry);

}  // namespace dalvex
