#include "database/statement_watchdog.h"

#include <sqlext.h>

#include <algorithm>
#include <new>
#include <utility>

namespace dalvex {

SessionWatch::SessionWatch(std::uint32_t timeout_seconds, std::vector<platform::SocketId> sockets)
    : timeout_seconds_(timeout_seconds), sockets_(std::move(sockets)) {}

void SessionWatch::Begin(SQLHSTMT statement) {
  std::lock_guard<std::mutex> lock(mutex_);
  statement_ = statement;
  started_ = Clock::now();
  stage_ = Stage::kRunning;
}

bool SessionWatch::End() {
  std::lock_guard<std::mutex> lock(mutex_);
  statement_ = SQL_NULL_HSTMT;
  return stage_ != Stage::kRunning;
}

void SessionWatch::Enforce(Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (statement_ == SQL_NULL_HSTMT) return;
  const Clock::time_point cancel_at = started_ + std::chrono::seconds(timeout_seconds_) + kGrace;
  if (stage_ == Stage::kRunning && now >= cancel_at) {
    // The statement cannot be freed meanwhile: its thread is inside the call, and End waits
    // for this lock.
    SQLCancel(statement_);
    stage_ = Stage::kCancelled;
  } else if (stage_ == Stage::kCancelled && now >= cancel_at + kCancelGrace) {
    // The driver could not stop the call (a server that does not answer even a cancel request,
    // such as a stopped process): the call fails once its connection is cut.
    for (const platform::SocketId& socket : sockets_) platform::ShutDownSocket(socket);
    stage_ = Stage::kCutOff;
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
    // Enforce outside the lock: a cancel may take a round trip to the server, and sessions
    // must be able to come and go meanwhile.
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
