// The few file-system operations the library needs, on POSIX.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace dalvex::platform {

// Mode of configuration and log files before umask: they hold credentials, so never others.
constexpr unsigned kPrivateFileMode = 0660;

// Size of the file in bytes, or nothing when it cannot be queried (no file yet).
std::optional<std::int64_t> FileSize(const std::string& path);

// Replaces `to` with `from`; across file systems copies, then unlinks `from`.
bool MoveFileReplacing(const std::string& from, const std::string& to);

bool RemoveFile(const std::string& path);

// True when something exists at the path (a test of the path, not an open).
bool PathExists(const std::string& path);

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

// An owned descriptor of a file opened for appending (created with kPrivateFileMode).
class AppendFile {
 public:
  static std::optional<AppendFile> Open(const std::string& path);

  AppendFile(AppendFile&& other) noexcept;
  AppendFile& operator=(AppendFile&& other) noexcept;
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;
  ~AppendFile();

  // Writes all bytes with as few calls as the kernel allows (one for any ordinary entry).
  bool Write(std::string_view bytes);

 private:
  explicit AppendFile(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace dalvex::platform
