// A loopback TCP proxy that makes every round trip cost a fixed time more: it forwards each
// connection to one server and holds every chunk of bytes for half the added time in each
// direction, in order. The kernel here has no netem, and a host's database is often a network
// hop or a WAN link away; this stands in for that link.
//
//   dalvex_delay_proxy --to HOST:PORT --delay MS [--delay MS ...]
//
// Each --delay opens a listener on a free port of 127.0.0.1 whose round trips cost MS
// milliseconds more (0 forwards without holding). It prints one line per listener,
// "delay MS ms: 127.0.0.1:PORT", then "ready", and serves any number of connections at once
// until SIGTERM or SIGINT, when it closes every connection and exits with 0.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <list>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A direction stops reading while this much waits in it, so that a slow reader holds the
// writer back as a real link would.
constexpr std::size_t kMaxQueued = 8 << 20;
constexpr std::size_t kReadSize = 64 << 10;

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

bool SetNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

struct Chunk {
  Clock::time_point due;
  std::string bytes;  // empty: the sender shut its side
  std::size_t sent = 0;
};

// One direction of a connection: what was read from `from` and waits to be written to `to`.
struct Direction {
  int from = -1;
  int to = -1;
  std::deque<Chunk> queue;
  std::size_t queued = 0;
  bool read_closed = false;   // `from` shut its side; nothing more comes
  bool write_closed = false;  // passed on to `to`
  bool blocked = false;       // `to` takes no more for now; wait for it to be writable
};

struct Link;

// What an epoll event points to: the timer, the signals, a listener, or one socket of a link.
struct Endpoint {
  enum class Kind { kControl, kListener, kClient, kServer } kind;
  Link* link = nullptr;
  int fd = -1;
  Clock::duration half{};  // listeners: half the added round trip
  bool gone = false;       // links: hung up after its last byte was read; no longer watched
};

struct Link {
  Endpoint client;
  Endpoint server;
  Direction up;    // client to server
  Direction down;  // server to client
  Clock::duration half{};
  bool dead = false;
};

class Proxy {
 public:
  Proxy(const sockaddr_in& target, const std::vector<int>& delays_ms) : target_(target) {
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    timer_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    signal_ = signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
    if (epoll_ < 0 || timer_ < 0 || signal_ < 0) Fail("cannot set up the event loop");
    Watch(timer_, &timer_endpoint_, EPOLLIN);
    Watch(signal_, &signal_endpoint_, EPOLLIN);
    for (const int ms : delays_ms) {
      const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t size = sizeof address;
      if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
          listen(fd, 64) != 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size))
        Fail("cannot listen");
      listeners_.push_back(
          {Endpoint::Kind::kListener, nullptr, fd,
           std::chrono::duration_cast<Clock::duration>(std::chrono::microseconds(ms * 500))});
      std::printf("delay %d ms: 127.0.0.1:%d\n", ms, ntohs(address.sin_port));
    }
    for (Endpoint& listener : listeners_) Watch(listener.fd, &listener, EPOLLIN);
    std::printf("ready\n");
    std::fflush(stdout);
  }

  ~Proxy() {
    for (Link& link : links_) Close(link);
    for (const Endpoint& listener : listeners_) close(listener.fd);
    close(timer_);
    close(signal_);
    close(epoll_);
  }

  void Run() {
    epoll_event events[64];
    for (;;) {
      const int n = epoll_wait(epoll_, events, 64, -1);
      if (n < 0 && errno != EINTR) Fail("epoll_wait");
      for (int i = 0; i < n; ++i) {
        auto* endpoint = static_cast<Endpoint*>(events[i].data.ptr);
        if (endpoint == &signal_endpoint_) return;
        if (endpoint == &timer_endpoint_) {
          std::uint64_t expirations;
          [[maybe_unused]] const ssize_t ignored = read(timer_, &expirations, sizeof expirations);
        } else if (endpoint->kind == Endpoint::Kind::kListener) {
          Accept(*endpoint);
        } else {
          Link& link = *endpoint->link;
          if (link.dead) continue;
          const bool client = endpoint->kind == Endpoint::Kind::kClient;
          Direction& reading = client ? link.up : link.down;
          if (events[i].events & EPOLLOUT) (client ? link.down : link.up).blocked = false;
          if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) Read(link, reading);
          // A socket that hung up keeps reporting it; once its last byte is read, what is
          // still queued for it fails on its own when it is due.
          if (!link.dead && reading.read_closed && (events[i].events & (EPOLLHUP | EPOLLERR))) {
            epoll_ctl(epoll_, EPOLL_CTL_DEL, endpoint->fd, nullptr);
            endpoint->gone = true;
          }
        }
      }
      Deliver();
    }
  }

 private:
  void Watch(int fd, Endpoint* endpoint, std::uint32_t events, int operation = EPOLL_CTL_ADD) {
    epoll_event event{};
    event.events = events;
    event.data.ptr = endpoint;
    if (epoll_ctl(epoll_, operation, fd, &event) != 0) Fail("epoll_ctl");
  }

  void Accept(const Endpoint& listener) {
    for (;;) {
      const int client = accept4(listener.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (client < 0) return;  // EAGAIN, or a connection that went away before its accept
      // A loopback connect completes at once, so the server side may start out blocking.
      const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (server < 0 ||
          connect(server, reinterpret_cast<const sockaddr*>(&target_), sizeof target_) != 0) {
        std::fprintf(stderr, "dalvex_delay_proxy: cannot reach the server: %s\n",
                     std::strerror(errno));
        if (server >= 0) close(server);
        close(client);
        continue;
      }
      // Every chunk goes out as soon as it is due, as the endpoints themselves would send it.
      const int on = 1;
      setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      if (!SetNonBlocking(server)) Fail("fcntl");
      Link& link = links_.emplace_back();
      link.half = listener.half;
      link.client = {Endpoint::Kind::kClient, &link, client, {}};
      link.server = {Endpoint::Kind::kServer, &link, server, {}};
      link.up.from = client;
      link.up.to = server;
      link.down.from = server;
      link.down.to = client;
      Watch(client, &link.client, EPOLLIN);
      Watch(server, &link.server, EPOLLIN);
    }
  }

  void Read(Link& link, Direction& direction) {
    if (direction.read_closed) return;
    std::string bytes(kReadSize, '\0');
    const ssize_t n = read(direction.from, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) return;
      Close(link);  // a reset: both ends learn of it when their sockets close
      return;
    }
    bytes.resize(static_cast<std::size_t>(n));
    direction.read_closed = n == 0;
    direction.queued += bytes.size();
    direction.queue.push_back({Clock::now() + link.half, std::move(bytes)});
    UpdateInterest(link);
  }

  // Writes what is due, in order; arms the timer for what is not.
  void Deliver() {
    const Clock::time_point now = Clock::now();
    Clock::time_point next = Clock::time_point::max();
    for (auto it = links_.begin(); it != links_.end();) {
      Link& link = *it;
      if (!link.dead) {
        for (Direction* direction : {&link.up, &link.down}) {
          if (!Send(link, *direction, now)) break;
          if (!direction->queue.empty() && !direction->blocked)
            next = std::min(next, direction->queue.front().due);
        }
      }
      if (!link.dead && link.up.write_closed && link.down.write_closed) Close(link);
      if (link.dead) {
        it = links_.erase(it);
      } else {
        UpdateInterest(link);
        ++it;
      }
    }
    // The steady clock is CLOCK_MONOTONIC; all zeros disarms the timer.
    itimerspec when{};
    if (next != Clock::time_point::max()) {
      const auto ns =
          std::chrono::duration_cast<std::chrono::nanoseconds>(next.time_since_epoch()).count();
      when.it_value.tv_sec = ns / 1000000000;
      when.it_value.tv_nsec = ns % 1000000000;
    }
    timerfd_settime(timer_, TFD_TIMER_ABSTIME, &when, nullptr);
  }

  // Writes the due chunks of `direction`; false when the link died on the way.
  bool Send(Link& link, Direction& direction, Clock::time_point now) {
    while (!direction.blocked && !direction.queue.empty() && direction.queue.front().due <= now) {
      Chunk& chunk = direction.queue.front();
      if (chunk.bytes.empty()) {
        shutdown(direction.to, SHUT_WR);
        direction.write_closed = true;
        direction.queue.pop_front();
        continue;
      }
      const ssize_t n = send(direction.to, chunk.bytes.data() + chunk.sent,
                             chunk.bytes.size() - chunk.sent, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EAGAIN) {
          direction.blocked = true;
          return true;
        }
        if (errno == EINTR) continue;
        Close(link);
        return false;
      }
      chunk.sent += static_cast<std::size_t>(n);
      if (chunk.sent == chunk.bytes.size()) {
        direction.queued -= chunk.bytes.size();
        direction.queue.pop_front();
      }
    }
    return true;
  }

  void UpdateInterest(Link& link) {
    const auto events = [](const Direction& reading, const Direction& writing) {
      std::uint32_t wanted = 0;
      if (!reading.read_closed && reading.queued < kMaxQueued) wanted |= EPOLLIN;
      if (writing.blocked) wanted |= EPOLLOUT;
      return wanted;
    };
    if (!link.client.gone)
      Watch(link.client.fd, &link.client, events(link.up, link.down), EPOLL_CTL_MOD);
    if (!link.server.gone)
      Watch(link.server.fd, &link.server, events(link.down, link.up), EPOLL_CTL_MOD);
  }

  static void Close(Link& link) {
    if (link.dead) return;
    link.dead = true;
    close(link.client.fd);  // also takes them out of the epoll set
    close(link.server.fd);
  }

  sockaddr_in target_;
  int epoll_ = -1;
  int timer_ = -1;
  int signal_ = -1;
  Endpoint timer_endpoint_{Endpoint::Kind::kControl};
  Endpoint signal_endpoint_{Endpoint::Kind::kControl};
  std::vector<Endpoint> listeners_;
  std::list<Link> links_;  // stable addresses: epoll events point into them
};

}  // namespace

int main(int argc, char** argv) {
  try {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    std::vector<int> delays;
    for (int i = 1; i + 1 < argc; i += 2) {
      const std::string key = argv[i], value = argv[i + 1];
      if (key == "--to") {
        const std::size_t colon = value.rfind(':');
        if (colon == std::string::npos ||
            inet_pton(AF_INET, value.substr(0, colon).c_str(), &target.sin_addr) != 1)
          throw std::invalid_argument("--to wants IPV4-ADDRESS:PORT, not " + value);
        target.sin_port = htons(static_cast<std::uint16_t>(std::stoi(value.substr(colon + 1))));
      } else if (key == "--delay") {
        delays.push_back(std::stoi(value));
        if (delays.back() < 0) throw std::invalid_argument("a delay is at least 0 ms");
      } else {
        throw std::invalid_argument("unknown option " + key);
      }
    }
    if (target.sin_port == 0 || delays.empty())
      throw std::invalid_argument("usage: dalvex_delay_proxy --to HOST:PORT --delay MS ...");
    Proxy proxy(target, delays);
    proxy.Run();
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "dalvex_delay_proxy: %s\n", error.what());
    return 2;
  }
}
