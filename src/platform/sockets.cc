#include "platform/sockets.h"

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

namespace dalvex::platform {
namespace {

bool SameSocket(int descriptor, const SocketId& socket) {
  struct stat status {};
  return fstat(descriptor, &status) == 0 && S_ISSOCK(status.st_mode) &&
         status.st_dev == socket.device && status.st_ino == socket.inode;
}

}  // namespace

std::vector<SocketId> OpenSockets() {
  std::vector<SocketId> sockets;
  DIR* folder = opendir("/proc/self/fd");
  if (folder == nullptr) return sockets;
  const int own = dirfd(folder);
  while (const dirent* entry = readdir(folder)) {
    char* end = nullptr;
    const long descriptor = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || descriptor == own) continue;
    struct stat status {};
    if (fstat(static_cast<int>(descriptor), &status) != 0 || !S_ISSOCK(status.st_mode)) continue;
    sockets.push_back({static_cast<int>(descriptor), static_cast<std::uint64_t>(status.st_dev),
                       static_cast<std::uint64_t>(status.st_ino)});
  }
  closedir(folder);
  return sockets;
}

std::vector<SocketId> NewSockets(const std::vector<SocketId>& before,
                                 const std::vector<SocketId>& after) {
  std::vector<SocketId> fresh;
  for (const SocketId& socket : after) {
    if (std::find(before.begin(), before.end(), socket) == before.end()) fresh.push_back(socket);
  }
  return fresh;
}

void ShutDownSocket(const SocketId& socket) noexcept {
  if (SameSocket(socket.descriptor, socket)) shutdown(socket.descriptor, SHUT_RDWR);
}

}  // namespace dalvex::platform
