// The sockets a connect opened are told apart from the rest: only connected stream sockets
// can be a database connection's, and only they are ever shut down for a session.
#include "platform/sockets.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "platform/unique_fd.h"

namespace dalvex::platform {
namespace {

bool Holds(const std::vector<SocketId>& sockets, int descriptor) {
  return std::any_of(sockets.begin(), sockets.end(),
                     [descriptor](const SocketId& s) { return s.descriptor == descriptor; });
}

TEST(SocketsTest, ConnectedStreamSocketsAreTakenAndOnlyTheSameSocketIsShut) {
  const std::vector<SocketId> before = OpenSockets();
  // A TCP connection on loopback: its listener, both ends, and a datagram socket beside them.
  UniqueFd listener(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
  ASSERT_EQ(::listen(listener.get(), 1), 0);
  UniqueFd client(::socket(AF_INET, SOCK_STREAM, 0));
  ASSERT_EQ(::connect(client.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  UniqueFd server(::accept(listener.get(), nullptr, nullptr));
  UniqueFd datagram(::socket(AF_INET, SOCK_DGRAM, 0));
  UniqueFd unconnected(::socket(AF_INET, SOCK_STREAM, 0));

  const std::vector<SocketId> fresh = NewSockets(before, OpenSockets());
  for (int descriptor : {listener.get(), client.get(), server.get(), datagram.get()}) {
    EXPECT_TRUE(Holds(fresh, descriptor)) << descriptor;
  }
  const std::vector<SocketId> connected = StreamSockets(fresh, true);
  EXPECT_TRUE(Holds(connected, client.get()));
  EXPECT_TRUE(Holds(connected, server.get()));
  EXPECT_EQ(connected.size(), 2u);
  // While connecting, a stream socket may have no peer yet.
  EXPECT_EQ(StreamSockets(fresh, false).size(), 4u);

  // Shut down, the connection ends for its peer.
  auto id_of = [&](int fd) {
    return *std::find_if(connected.begin(), connected.end(),
                         [fd](const SocketId& s) { return s.descriptor == fd; });
  };
  const SocketId client_id = id_of(client.get());
  ShutDownSocket(id_of(server.get()));
  char byte = 0;
  EXPECT_EQ(::recv(client.get(), &byte, 1, 0), 0);

  // A descriptor closed and taken by another socket is left alone.
  const int descriptor = client.get();
  client = UniqueFd();
  UniqueFd again(::socket(AF_INET, SOCK_STREAM, 0));
  ASSERT_EQ(again.get(), descriptor);
  ASSERT_EQ(::connect(again.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  UniqueFd again_server(::accept(listener.get(), nullptr, nullptr));
  ShutDownSocket(client_id);
  EXPECT_EQ(::send(again.get(), "x", 1, MSG_NOSIGNAL), 1);
  EXPECT_EQ(::recv(again_server.get(), &byte, 1, 0), 1);
}

}  // namespace
}  // namespace dalvex::platform
