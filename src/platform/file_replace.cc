#include "platform/file_replace.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <optional>

#include "platform/file_ops.h"

namespace dalvex::platform {
namespace {

// A save through a symbolic link replaces the file it points to, not the link. A dangling link
// is replaced itself.
std::string FollowLink(const std::string& path) {
  struct stat link {};
  if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string resolved(real);
  std::free(real);
  return resolved;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A fresh file beside the target. Its name does not depend on the target's, which may already
// be close to the longest name the file system allows.
int CreateTemporary(const std::string& folder, mode_t mode, std::string& temp_path) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_path = fmt::format("{}/.dalvex-{}-{}.tmp", folder, ::getpid(), counter.fetch_add(1));
    const int fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Gives the new file the owner, group and mode of the old one. Only root may give a file away,
// and only to groups of its own may anyone else, so a refused change of owner is retried for
// the group alone and a refused change of group is accepted.
void TakeOverAttributes(int fd, const struct stat& old) {
  if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
    [[maybe_unused]] const int ignored = ::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
  }
  // After the change of owner, which may clear the set-id bits.
  ::fchmod(fd, old.st_mode & 07777);
}

void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

ReplaceResult ReplaceFileContents(const std::string& path, std::string_view bytes) {
  const std::string target = FollowLink(path);
  std::optional<struct stat> old;
  if (struct stat info{}; ::stat(target.c_str(), &info) == 0) {
    // Renaming needs only a writable folder; a file that its owner has protected from us stays
    // as it is, just as it would for an open for writing.
    if (!S_ISREG(info.st_mode) || ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
      return ReplaceResult::kCannotCreate;
    old = info;
  }
  const std::string folder = FolderOf(target);
  std::string temp_path;
  const int fd = CreateTemporary(folder, old ? 0600 : kPrivateFileMode, temp_path);
  if (fd < 0) return ReplaceResult::kCannotCreate;
  if (old) TakeOverAttributes(fd, *old);
  const bool written = WriteAll(fd, bytes) && ::fsync(fd) == 0;
  if (::close(fd) != 0 || !written || ::rename(temp_path.c_str(), target.c_str()) != 0) {
    ::unlink(temp_path.c_str());
    return ReplaceResult::kWriteFailed;
  }
  SyncFolder(folder);
  return ReplaceResult::kReplaced;
}

}  // namespace dalvex::platform
