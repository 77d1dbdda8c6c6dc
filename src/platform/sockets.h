// The process's own sockets, so that a connection whose driver cannot be stopped any other way
// can be cut off from its server.
#pragma once

#include <cstdint>
#include <vector>

namespace dalvex::platform {

// One open socket: its descriptor and the identity of the socket behind it, so that a
// descriptor closed and reused for something else is never mistaken for it.
struct SocketId {
  int descriptor = -1;
  std::uint64_t device = 0;  // every socket lives on the one socket file system: always 0
  std::uint64_t inode = 0;
  friend bool operator==(const SocketId&, const SocketId&) = default;
};

// Every socket the process holds open now.
std::vector<SocketId> OpenSockets();

// The sockets of `after` that are not in `before`.
std::vector<SocketId> NewSockets(const std::vector<SocketId>& before,
                                 const std::vector<SocketId>& after);

// The stream sockets among `sockets` (TCP or Unix), as a database connection uses; with
// `connected`, only those that have a peer. Others (a name lookup's datagram socket, a netlink
// socket, a listening socket) are never a connection's.
std::vector<SocketId> StreamSockets(const std::vector<SocketId>& sockets, bool connected);

// Shuts the socket down in both directions, so that a call blocked reading from it returns;
// the descriptor stays open for its owner to close. Does nothing when the descriptor no longer
// holds that socket.
void ShutDownSocket(const SocketId& socket) noexcept;

}  // namespace dalvex::platform
