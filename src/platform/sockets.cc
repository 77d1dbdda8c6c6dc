/*
 * Lists the process's socket descriptors from /proc/self/fd together with their inodes. Two such
 * lists, taken before and after some work, give the sockets opened in between. Those are narrowed
 * to stream sockets and can then be shut down. Before acting on a descriptor, each later step
 * checks with fstat that it still holds the same inode, since a descriptor may have been closed
 * and reused in the meantime.
 */
#include "platform/sockets.h"

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace dalvex::platform {
namespace {

// Only the socket type and the inode are compared; device is not checked.
bool SameSocket(int descriptor, const SocketId& socket) {
  struct stat status {};
  return fstat(descriptor, &status) == 0 && S_ISSOCK(status.st_mode) &&
         status.st_ino == socket.inode;
}

}  // namespace

std::vector<SocketId> OpenSockets() {
  // The links of /proc/self/fd name each socket ("socket:[inode]") without touching the
  // descriptors themselves, which other threads may be opening and closing meanwhile.
  std::vector<SocketId> sockets;
  DIR* folder = opendir("/proc/self/fd");
  if (folder == nullptr) return sockets;
  // The directory stream's own descriptor appears in the listing and is skipped.
  const int own = dirfd(folder);
  while (const dirent* entry = readdir(folder)) {
    char* end = nullptr;
    // "." and ".." fail this number parse and are skipped.
    const long descriptor = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || descriptor == own) continue;
    char target[64] = {};
    // Reading at most size - 1 bytes into a zeroed buffer keeps a terminating zero, which
    // readlinkat does not add.
    const ssize_t length = readlinkat(own, entry->d_name, target, sizeof target - 1);
    unsigned long long inode = 0;
    if (length <= 0 || std::sscanf(target, "socket:[%llu]", &inode) != 1) continue;
    sockets.push_back({static_cast<int>(descriptor), 0, static_cast<std::uint64_t>(inode)});
  }
  closedir(folder);
  return sockets;
}

std::vector<SocketId> NewSockets(const std::vector<SocketId>& before,
                                 const std::vector<SocketId>& after) {
  std::vector<SocketId> fresh;
  for (const SocketId& socket : after) {
    // Equality covers descriptor, device and inode, so a descriptor number reused for a different
    // socket counts as new.
    if (std::find(before.begin(), before.end(), socket) == before.end()) fresh.push_back(socket);
  }
  return fresh;
}

std::vector<SocketId> StreamSockets(const std::vector<SocketId>& sockets, bool connected) {
  std::vector<SocketId> streams;
  for (const SocketId& socket : sockets) {
    if (!SameSocket(socket.descriptor, socket)) continue;
    int type = 0;
    socklen_t length = sizeof type;
    if (getsockopt(socket.descriptor, SOL_SOCKET, SO_TYPE, &type, &length) != 0 ||
        type != SOCK_STREAM)
      continue;
    sockaddr_storage peer{};
    socklen_t peer_length = sizeof peer;
    // getpeername fails on an unconnected or listening socket, which drops it.
    if (connected &&
        getpeername(socket.descriptor, reinterpret_cast<sockaddr*>(&peer), &peer_length) != 0)
      continue;
    streams.push_back(socket);
  }
  return streams;
}

void ShutDownSocket(const SocketId& socket) noexcept {
  // shutdown, not close, so the owner's descriptor stays valid.
  if (SameSocket(socket.descriptor, socket)) shutdown(socket.descriptor, SHUT_RDWR);
}

}  // namespace dalvex::platform
