// Holds the driver calls of every open session to the session's query timeout, whatever the
// driver makes of its own timeout (the SQLite driver ignores it; psqlODBC leaves it to a server
// that may never answer).
#pragma once

#include <sql.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/sockets.h"

namespace dalvex {

// The running call of one session, as the watchdog sees it. The session's thread marks each
// blocking driver call (execute, fetch, catalog) with Begin and End; a call that runs past the
// timeout plus a grace is cancelled with SQLCancel, and one that still runs a second later is cut
// off from its server by shutting the session's sockets down, so that it fails at once.
class SessionWatch {
 public:
  using Clock = std::chrono::steady_clock;

  // How long past the timeout the driver may take to give up by itself before it is cancelled,
  // and how long a cancelled call may take to return before its sockets are shut down.
  static constexpr std::chrono::milliseconds kGrace{500};
  static constexpr std::chrono::milliseconds kCancelGrace{1000};

  SessionWatch(std::uint32_t timeout_seconds, std::vector<platform::SocketId> sockets);

  std::uint32_t timeout_seconds() const { return timeout_seconds_; }

  void Begin(SQLHSTMT statement);
  // Ends the call, waiting while the watchdog is cancelling it. True when the watchdog stepped
  // in: the call's failure is then the timeout's.
  bool End();

  // The watchdog's side: cancels or cuts off the running call if it is overdue at `now`.
  void Enforce(Clock::time_point now);

 private:
  enum class Stage { kRunning, kCancelled, kCutOff };

  const std::uint32_t timeout_seconds_;
  const std::vector<platform::SocketId> sockets_;
  std::mutex mutex_;  // held by the watchdog while it cancels, so the statement outlives that
  SQLHSTMT statement_ = SQL_NULL_HSTMT;  // the statement of the running call, or null
  Clock::time_point started_;
  Stage stage_ = Stage::kRunning;
};

// One thread for the whole process that looks at the running calls of the registered sessions
// ten times a second, and sleeps while no session is registered.
class StatementWatchdog {
 public:
  static StatementWatchdog& Shared();
  ~StatementWatchdog();  // stops the thread

  void Register(const std::shared_ptr<SessionWatch>& watch);
  void Unregister(const SessionWatch* watch);

 private:
  StatementWatchdog() = default;
  void Watch();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::shared_ptr<SessionWatch>> watches_;  // guarded by mutex_
  bool stopping_ = false;                               // guarded by mutex_
  std::thread thread_;                                  // started by the first Register
};

// Marks one blocking driver call for the watchdog; a null watch (no timeout) marks nothing.
class RunningCall {
 public:
  RunningCall(SessionWatch* watch, SQLHSTMT statement) : watch_(watch) {
    if (watch_ != nullptr) watch_->Begin(statement);
  }
  ~RunningCall() { End(); }
  RunningCall(const RunningCall&) = delete;
  RunningCall& operator=(const RunningCall&) = delete;

  // Ends the call early; true when the watchdog cancelled or cut it off.
  bool End() {
    if (watch_ == nullptr) return timed_out_;
    timed_out_ = std::exchange(watch_, nullptr)->End();
    return timed_out_;
  }

 private:
  SessionWatch* watch_;
  bool timed_out_ = false;
};

}  // namespace dalvex
