#include "database/statement_watchdog.h"

#include <sqlext.h>

#include <algorithm>
#include <new>
#include <system_error>
#include <utility>

namespace dalvex {

SessionWatch::SessionWatch(std::uint32_t timeout_seconds) : timeout_seconds_(timeout_seconds) {}

SessionWatch::~SessionWatch() {
  if (canceller_.joinable()) canceller_.join();
}

void SessionWatch::SetSockets(std::vector<platform::SocketId> sockets) {
  std::lock_guard<std::mutex> lock(mutex_);
  sockets_ = std::move(sockets);
}

void SessionWatch::Begin(SQLHSTMT statement) {
  std::lock_guard<std::mutex> lock(mutex_);
  running_ = true;
  connecting_ = false;
  statement_ = statement;
  started_ = Clock::now();
  stage_ = Stage::kRunning;
  shut_ = false;
}

void SessionWatch::BeginConnect(std::vector<platform::SocketId> before) {
  std::lock_guard<std::mutex> lock(mutex_);
  running_ = true;
  connecting_ = true;
  before_ = std::move(before);
  statement_ = SQL_NULL_HSTMT;
  started_ = Clock::now();
  stage_ = Stage::kRunning;
  shut_ = false;
}

bool SessionWatch::End() {
  std::thread canceller;
  bool stepped_in = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
    connecting_ = false;
    before_.clear();
    statement_ = SQL_NULL_HSTMT;
    stepped_in = stage_ != Stage::kRunning;
    shut_last_call_ = shut_;
    canceller = std::move(canceller_);
  }
  // Outside the lock, so that the watchdog never waits for this session's cancel.
  if (canceller.joinable()) canceller.join();
  return stepped_in;
}

bool SessionWatch::ShutLastCall() {
  std::lock_guard<std::mutex> lock(mutex_);
  return shut_last_call_;
}

void SessionWatch::ShutDown() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!connecting_) ShutDownSockets();
}

void SessionWatch::ShutDownSockets() {
  if (connecting_) {
    // The connection is not made yet: its sockets are those opened since the connect began
    // (connects run one at a time). Reading the descriptor table is local work.
    try {
      sockets_ =
          platform::StreamSockets(platform::NewSockets(before_, platform::OpenSockets()), false);
    } catch (const std::bad_alloc&) {
      return;  // the next round tries again
    }
  }
  for (const platform::SocketId& socket : sockets_) platform::ShutDownSocket(socket);
  if (!sockets_.empty()) shut_ = true;
}

bool SessionWatch::StartCancel() {
  try {
    // The statement outlives the cancel: End joins this thread before its call returns.
    canceller_ = std::thread([statement = statement_] { SQLCancel(statement); });
  } catch (const std::system_error&) {
    return false;  // no thread to be had now: the next round tries again
  }
  return true;
}

void SessionWatch::Enforce(Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!running_) return;
  const Clock::time_point deadline = started_ + std::chrono::seconds(timeout_seconds_) + kGrace;
  if (now < deadline) return;
  const bool can_cancel = statement_ != SQL_NULL_HSTMT;
  if (connecting_) {
    // Shut again each round: a driver may try once more, or the next host, on a new socket.
    ShutDownSockets();
    stage_ = Stage::kCutOff;
  } else if (stage_ == Stage::kRunning) {
    if (!sockets_.empty()) {
      // No round trip, so no wait on a server that does not answer: the call blocked on the
      // socket returns at once with an error.
      ShutDownSockets();
      stage_ = Stage::kCutOff;
      cut_off_at_ = now;
    } else if (can_cancel && StartCancel()) {
      // No socket to shut (SQLite): the driver's cancel is what stops the call, and it is
      // local work.
      stage_ = Stage::kCancelled;
    }
  } else if (stage_ == Stage::kCutOff && can_cancel && now >= cut_off_at_ + kCancelGrace) {
    // Still running after its sockets were shut: they were not what it waits on.
    if (StartCancel()) stage_ = Stage::kCancelled;
  }
}

StatementWatchdog& StatementWatchdog::Shared() {
  static StatementWatchdog watchdog;
  return watchdog;
}

StatementWatchdog::~StatementWatchdog() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void StatementWatchdog::Register(const std::shared_ptr<SessionWatch>& watch) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    watches_.push_back(watch);
    if (!thread_.joinable()) thread_ = std::thread([this] { Watch(); });
  }
  changed_.notify_all();
}

void StatementWatchdog::Unregister(const SessionWatch* watch) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::erase_if(watches_,
                [watch](const std::shared_ptr<SessionWatch>& w) { return w.get() == watch; });
}

void StatementWatchdog::Watch() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    if (watches_.empty()) {
      changed_.wait(lock, [this] { return stopping_ || !watches_.empty(); });
      continue;
    }
    changed_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stopping_; });
    if (stopping_) break;
    // Enforce outside the lock, so that sessions can come and go meanwhile.
    std::vector<std::shared_ptr<SessionWatch>> watches;
    try {
      watches = watches_;
    } catch (const std::bad_alloc&) {
      continue;  // out of memory: the next round tries again; leaving would end the process
    }
    lock.unlock();
    const SessionWatch::Clock::time_point now = SessionWatch::Clock::now();
    for (const std::shared_ptr<SessionWatch>& watch : watches) watch->Enforce(now);
    watches.clear();
    lock.lock();
  }
}

}  // namespace dalvex
