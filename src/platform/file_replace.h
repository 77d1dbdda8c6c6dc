// Replacing a whole file so that no reader ever sees it half written.
#pragma once

#include <string>
#include <string_view>

namespace dalvex::platform {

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

}  // namespace dalvex::platform
