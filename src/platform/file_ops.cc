#include "platform/file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace dalvex::platform {
namespace {

std::string KindText(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "a special file";
}

// Opens without waiting for the other end of a FIFO and keeps the descriptor only for a regular
// file; otherwise -1, with `found` set to the type of what stands at the path when that is why.
// With O_NOFOLLOW in `flags`, a symbolic link at the path is such a type.
int OpenIfRegular(const std::string& path, int flags, std::optional<mode_t>& found) {
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, kPrivateFileMode);
  struct stat info {};
  if (fd < 0) {
    // A link refused by O_NOFOLLOW, a FIFO without a reader, a socket: say which.
    const int error = errno;
    const int got =
        (flags & O_NOFOLLOW) != 0 ? ::lstat(path.c_str(), &info) : ::stat(path.c_str(), &info);
    if (got == 0 && !S_ISREG(info.st_mode)) found = info.st_mode;
    errno = error;
    return -1;
  }
  const bool queried = ::fstat(fd, &info) == 0;
  if (queried && !S_ISREG(info.st_mode)) found = info.st_mode;
  int status = -1;
  if (!queried || found || (status = ::fcntl(fd, F_GETFL)) < 0 ||
      ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// Like the rename it stands in for, it reads no file through a link and writes none through one.
bool CopyFile(const std::string& from, const std::string& to) {
  std::optional<mode_t> found;
  const int in = OpenIfRegular(from, O_RDONLY | O_NOFOLLOW, found);
  if (in < 0) return false;
  struct stat info {};
  const mode_t mode = ::fstat(in, &info) == 0 ? (info.st_mode & 07777) : kPrivateFileMode;
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
  bool ok = out >= 0;
  char buffer[65536];
  while (ok) {
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    for (ssize_t done = 0; ok && done < got;) {
      const ssize_t put = ::write(out, buffer + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      ok = put > 0;
      done += put > 0 ? put : 0;
    }
  }
  if (out >= 0 && ::close(out) != 0) ok = false;
  ::close(in);
  // Only what this copy made: a file that stood at `to` and could not be opened stays.
  if (!ok && out >= 0) ::unlink(to.c_str());
  return ok;
}

}  // namespace

bool MoveFileReplacing(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  if (errno != EXDEV) return false;
  return CopyFile(from, to) && ::unlink(from.c_str()) == 0;
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool PathExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

std::optional<std::string> NonRegularFileKind(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return std::nullopt;
  return KindText(info.st_mode);
}

int OpenRegularFile(const std::string& path, int flags, std::string& refusal) {
  std::optional<mode_t> found;
  const int fd = OpenIfRegular(path, flags | O_NOFOLLOW, found);
  if (found) refusal = KindText(*found);
  return fd;
}

FilePtr OpenRegularFileForReading(const std::string& path, std::string* why) {
  const auto fail = [why](int fd, const char* reason) {
    if (fd >= 0) ::close(fd);
    if (why != nullptr) *why = reason;
    return nullptr;
  };
  // A FIFO at the path is refused instead of waiting for a writer.
  std::optional<mode_t> found;
  const int fd = OpenIfRegular(path, O_RDONLY, found);
  if (found)
    return fail(fd, S_ISDIR(*found) ? "it is a folder, not a file" : "it is not a regular file");
  if (fd < 0) return fail(fd, std::strerror(errno));
  FilePtr file(::fdopen(fd, "rb"));
  if (!file) return fail(fd, std::strerror(errno));
  return file;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(put));
  }
  return true;
}

std::optional<AppendFile> AppendFile::Open(const std::string& path, std::string& refusal) {
  const int fd = OpenRegularFile(path, O_WRONLY | O_APPEND | O_CREAT, refusal);
  if (fd < 0) return std::nullopt;
  return AppendFile(fd);
}

bool AppendFile::Write(std::string_view bytes) { return WriteAll(fd_.get(), bytes); }

std::optional<std::int64_t> AppendFile::Size() const {
  struct stat info {};
  if (::fstat(fd_.get(), &info) != 0) return std::nullopt;
  return static_cast<std::int64_t>(info.st_size);
}

}  // namespace dalvex::platform
