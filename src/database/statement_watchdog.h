// Holds every driver call of every open session to the session's query timeout, whatever the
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
// driver call that may wait on the server (connect, attributes, statements, fetches, catalog,
// commit, rollback, disconnect) with Begin and End. A call that runs past the timeout plus a
// grace is cut off from its server by shutting the session's sockets down, so that it fails at
// once; a connect that overruns has every stream socket it opened shut, round after round. A
// session without sockets (SQLite), or one whose call still runs a second after that,
// has its statement cancelled on a thread of its own: a driver's cancel may itself wait on the
// server (psqlODBC's opens a connection to it and waits for the answer), and the watchdog
// must stay free for every other session's deadline.
class SessionWatch {
 public:
  using Clock = std::chrono::steady_clock;

  // How long past the timeout the driver may take to give up by itself before it is cut off,
  // and how long a cut-off call may take to return before its statement is cancelled.
  static constexpr std::chrono::milliseconds kGrace{500};
  static constexpr std::chrono::milliseconds kCancelGrace{1000};

  explicit SessionWatch(std::uint32_t timeout_seconds);
  ~SessionWatch();  // waits for a cancel under way

  std::uint32_t timeout_seconds() const { return timeout_seconds_; }

  // The sockets of the connection, once it is made.
  void SetSockets(std::vector<platform::SocketId> sockets);

  // Marks a call on the connection; `statement` is the statement a cancel would stop, or null
  // for a call on the connection itself.
  void Begin(SQLHSTMT statement);
  // Marks the connect: the sockets that are open now are not the connect's own.
  void BeginConnect(std::vector<platform::SocketId> before);
  // Ends the call, waiting for a cancel under way, which must not outlive the statement. True
  // when the watchdog stepped in: the call's failure is then the timeout's.
  bool End();
  // Whether the watchdog shut the connection's sockets during the call that ended last: its
  // server did not answer in time, as opposed to a local statement that was cancelled.
  bool ShutLastCall();

  // Shuts the connection's sockets now, from another thread than the session's, so that an
  // idle session whose server stopped answering fails its next call at once instead of at its
  // timeout.
  void ShutDown();

  // The watchdog's side: cuts off or cancels the running call if it is overdue at `now`. Never
  // waits on a server.
  void Enforce(Clock::time_point now);

 private:
  enum class Stage { kRunning, kCutOff, kCancelled };

  void ShutDownSockets();  // with mutex_ held
  bool StartCancel();      // with mutex_ held; false when no thread could be started

  const std::uint32_t timeout_seconds_;
  std::mutex mutex_;
  std::vector<platform::SocketId> sockets_;  // guarded by mutex_
  std::vector<platform::SocketId> before_;   // guarded by mutex_; while connecting
  bool running_ = false;                     // guarded by mutex_
  bool connecting_ = false;                  // guarded by mutex_
  SQLHSTMT statement_ = SQL_NULL_HSTMT;      // guarded by mutex_
  Clock::time_point started_;                // guarded by mutex_
  Clock::time_point cut_off_at_;             // guarded by mutex_
  Stage stage_ = Stage::kRunning;            // guarded by mutex_
  bool shut_ = false;                        // guarded by mutex_; during the current call
  bool shut_last_call_ = false;              // guarded by mutex_
  std::thread canceller_;                    // guarded by mutex_; joined by End
};

// One thread for the whole process that looks at the running calls of the registered sessions
// ten times a second, and sleeps while no session is registered. It only ever shuts sockets
// down and starts threads, so one server that does not answer never delays another session's
// deadline.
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

// Marks one driver call for the watchdog; a null watch (no timeout) marks nothing.
class RunningCall {
 public:
  RunningCall(SessionWatch* watch, SQLHSTMT statement) : watch_(watch) {
    if (watch_ != nullptr) watch_->Begin(statement);
  }
  ~RunningCall() { End(); }
  RunningCall(const RunningCall&) = delete;
  RunningCall& operator=(const RunningCall&) = delete;

  // Ends the call early; true when the watchdog cut it off or cancelled it.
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
