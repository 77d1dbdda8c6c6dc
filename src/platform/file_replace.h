// Replacing a whole file so that no reader ever sees it half written.
#pragma once

#include <string>
#include <string_view>

namespace dalvex::platform {

enum class ReplaceResult {
  kReplaced,
  kCannotCreate,  // the old file may not be written or the new one not created; nothing changed
  kWriteFailed,   // writing, flushing or renaming failed; the old file is untouched
  kForeignLink,   // a symbolic link on the way belongs to another user; nothing changed
};

// Puts `bytes` in place of the file at `path` (through a symbolic link, of the file it points
// to): writes a temporary file in the same folder, flushes it to disk and renames it over the
// old one, so that a failed or interrupted save never leaves a truncated file behind. A new
// file gets mode 0660 before umask; a replaced file keeps its mode, its group and, where the
// caller may set it, its owner. A link is followed only when it belongs to the process's own
// user or to root: in a folder that a whole group may write, anyone else's link could point the
// save at any file the process may write. A dangling link is replaced itself.
ReplaceResult ReplaceFileContents(const std::string& path, std::string_view bytes);

}  // namespace dalvex::platform
