#include "platform/file_replace.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <optional>

#include "platform/file_ops.h"

namespace dalvex::platform {
namespace {

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file that a save to `path` replaces: the path itself, or the end of the chain of symbolic
// links that starts there, each of which must belong to this user or to root; nothing when one
// does not (or the chain is too long). A dangling chain leaves the link at `path` to be
// replaced itself.
std::optional<std::string> SaveTarget(const std::string& path) {
  constexpr int kMostLinks = 40;  // as many as the kernel follows in one path
  std::string at = path;
  for (int hop = 0; hop <= kMostLinks; ++hop) {
    struct stat link {};
    if (::lstat(at.c_str(), &link) != 0) return path;
    if (!S_ISLNK(link.st_mode)) return at;
    if (link.st_uid != ::geteuid() && link.st_uid != 0) return std::nullopt;
    std::string next(PATH_MAX, '\0');
    const ssize_t got = ::readlink(at.c_str(), next.data(), next.size());
    if (got <= 0 || static_cast<std::size_t>(got) >= next.size()) return std::nullopt;
    next.resize(static_cast<std::size_t>(got));
    at = next.front() == '/' ? next : FolderOf(at) + "/" + next;
  }
  return std::nullopt;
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
  const std::optional<std::string> followed = SaveTarget(path);
  if (!followed) return ReplaceResult::kForeignLink;
  const std::string& target = *followed;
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
