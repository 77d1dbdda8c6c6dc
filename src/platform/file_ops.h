// The few file-system operations the library needs, on POSIX.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace dalvex::platform {

// Mode of configuration and log files before umask: they hold credentials, so never others.
constexpr unsigned kPrivateFileMode = 0660;

// Replaces `to` with `from`; across file systems copies, then unlinks `from`.
bool MoveFileReplacing(const std::string& from, const std::string& to);

bool RemoveFile(const std::string& path);

// True when something exists at the path (a test of the path, not an open).
bool PathExists(const std::string& path);

// What stands at `path` instead of a regular file, for messages: "a symbolic link", "a FIFO",
// "a folder", "a socket", "a device"; nothing when the path names a regular file or nothing at
// all. A symbolic link at the path is not followed.
std::optional<std::string> NonRegularFileKind(const std::string& path);

// Opens the regular file at `path` with `flags` (O_CREAT creates it with kPrivateFileMode)
// without following a symbolic link at the path and without waiting for the other end of a
// FIFO, so that whoever may write in the folder cannot make the caller write elsewhere or hang.
// -1 when it fails; when that is because something other than a regular file stands at the
// path, `refusal` says what (NonRegularFileKind), else it is left as it was and errno holds the
// cause.
int OpenRegularFile(const std::string& path, int flags, std::string& refusal);

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Opens the file for reading in binary mode; nothing when it cannot be opened or is not a
// regular file, so that a folder or a device at the path never reaches a parser. On failure
// `why` (when given) says why: the system's text, or what stands at the path instead.
FilePtr OpenRegularFileForReading(const std::string& path, std::string* why = nullptr);

// Writes every byte to the descriptor, retrying after interruptions and short writes.
bool WriteAll(int fd, std::string_view bytes);

// An owned descriptor of a regular file opened for appending (created with kPrivateFileMode).
class AppendFile {
 public:
  // Opens as OpenRegularFile does, with its `refusal`.
  static std::optional<AppendFile> Open(const std::string& path, std::string& refusal);

  AppendFile(AppendFile&&) noexcept = default;
  AppendFile& operator=(AppendFile&&) noexcept = default;

  // Writes all bytes with as few calls as the kernel allows (one for any ordinary entry).
  bool Write(std::string_view bytes);
  // Size of the open file in bytes, or nothing when it cannot be queried.
  std::optional<std::int64_t> Size() const;

 private:
  explicit AppendFile(int fd) : fd_(fd) {}
  UniqueFd fd_;
};

}  // namespace dalvex::platform
