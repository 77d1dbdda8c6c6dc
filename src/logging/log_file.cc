#include "logging/log_file.h"

namespace dalvex {

std::optional<platform::AppendFile> OpenLogWithRotation(std::int64_t size_limit,
                                                        const std::string& path) {
  const std::int64_t size = platform::FileSize(path).value_or(0);
  const bool rotate = size > size_limit;
  if (rotate) {
    const std::string backup = path + ".bak";
    platform::RemoveFile(backup);
    platform::MoveFileReplacing(path, backup);
  }
  auto file = platform::AppendFile::Open(path);
  if (file && rotate) {
    file->Write(
        "-------------------------------------\n"
        "Log file size above the limit. Old log file copied to backup file (.bak). New log file "
        "started.\n"
        "-------------------------------------\n\n");
  }
  return file;
}

}  // namespace dalvex
