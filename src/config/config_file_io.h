// The file-system side of loading and saving a configuration file.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace dalvex {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// True when something exists at the path (a test of the path, not an open).
bool PathExists(const std::string& path);

// Opens the file for reading in binary mode; nothing when it cannot be opened or is not a
// regular file, so that a folder or a device at the path never reaches the parser.
FilePtr OpenRegularFileForReading(const std::string& path);

enum class ReplaceResult {
  kReplaced,
  kCannotCreate,  // the old file may not be written or the new one not created; nothing changed
  kWriteFailed,   // writing, flushing or renaming failed; the old file is untouched
};

// Puts `bytes` in place of the file at `path` (through a symbolic link, of the file it points
// to): writes a temporary file in the same folder, flushes it to disk and renames it over the
// old one, so that a failed or interrupted save never leaves a truncated file behind. A new
// file gets mode 0660 before umask; a replaced file keeps its mode, its group and, where the
// caller may set it, its owner.
ReplaceResult ReplaceFileContents(const std::string& path, std::string_view bytes);

}  // namespace dalvex
