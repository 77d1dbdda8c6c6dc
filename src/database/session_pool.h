// The pool of database sessions of one connection, and the lease through which a session is
// borrowed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "database/session.h"

namespace dalvex {

class DatabaseError;
class SessionPool;

// A borrowed session. Move-only; its end gives the session back to the pool, closed first
// when it ends because an exception is unwinding past it (a session that saw an error is
// never lent out again still connected).
class SessionLease {
 public:
  SessionLease() = default;
  SessionLease(SessionLease&& other) noexcept;
  SessionLease& operator=(SessionLease&& other) noexcept;
  SessionLease(const SessionLease&) = delete;
  SessionLease& operator=(const SessionLease&) = delete;
  ~SessionLease();

  // Holds a session, and that session is open.
  bool IsUsable() const { return session_ != nullptr && session_->IsOpen(); }
  // The session was already connected when it was borrowed: it may have gone stale while it
  // waited in the pool (a server restart ends every idle connection).
  bool reused() const { return reused_; }
  void set_reused(bool reused) { reused_ = reused; }
  // How long the session lay in the pool before this lease took it (since Fill for one never
  // lent before).
  std::chrono::steady_clock::duration idle() const { return idle_; }
  // The borrowed session, or null.
  Session* session() const { return session_.get(); }
  Session& operator*() const { return *session_; }
  Session* operator->() const { return session_.get(); }

 private:
  friend class SessionPool;
  SessionLease(SessionPool* pool, std::unique_ptr<Session> session,
               std::chrono::steady_clock::duration idle);
  void Return() noexcept;

  SessionPool* pool_ = nullptr;
  std::unique_ptr<Session> session_;
  // std::uncaught_exceptions() when the lease was made: an end with more exceptions in flight
  // is an end by unwinding, also for a lease made inside a destructor that runs while an
  // earlier exception unwinds.
  int exceptions_at_start_ = 0;
  bool reused_ = false;
  std::chrono::steady_clock::duration idle_{};
};

// Free sessions on a last-in, first-out stack, so that a lightly loaded connection keeps
// reusing one open session. Borrow and the return of leases are safe on any thread.
class SessionPool {
 public:
  SessionPool() = default;
  ~SessionPool();  // all leases must have ended
  SessionPool(const SessionPool&) = delete;
  SessionPool& operator=(const SessionPool&) = delete;

  // Destroys the free sessions and puts `count` new, unopened ones with the query timeout in
  // their place.
  void Fill(std::size_t count, std::uint32_t query_timeout);

  // Takes the most recently returned session, waiting without limit while none is free.
  // Raises orsel_error when the pool was never filled, where waiting would never end.
  SessionLease Borrow();

  // Free sessions now.
  std::size_t FreeCount();

  // Cuts off every free session opened by `route` (Session::route): their server stopped
  // answering one of them, so each would otherwise wait for its timeout on its next call. They
  // connect anew when they are next borrowed.
  void CutOffIdle(std::size_t route);

 private:
  friend class SessionLease;
  void Return(std::unique_ptr<Session> session) noexcept;

  // A free session and when it came back; a session made by Fill counts as back from then.
  struct FreeSession {
    std::unique_ptr<Session> session;
    std::chrono::steady_clock::time_point returned;
  };

  std::mutex mutex_;
  std::condition_variable returned_;  // signalled whenever a session comes back
  std::vector<FreeSession> free_;     // guarded by mutex_
  std::size_t filled_ = 0;            // guarded by mutex_; sessions made by Fill
};

// A transaction on one session: begun at construction, rolled back at the end unless
// committed. The rollback never throws; when it fails the session is closed, so that it is
// not lent out again with autocommit off.
class TransactionGuard {
 public:
  explicit TransactionGuard(Session& session);
  ~TransactionGuard();
  TransactionGuard(const TransactionGuard&) = delete;
  TransactionGuard& operator=(const TransactionGuard&) = delete;

  // Raises the failure of the commit. When the commit timed out or lost its connection, nobody
  // can know whether the server stored the transaction: the error then begins with a record
  // 08007 (connection failure during transaction) that says the row may or may not be stored.
  void Commit();

 private:
  Session& session_;
  bool active_ = false;
};

// What a commit whose outcome is unknown says, in front of the driver's own text.
inline constexpr std::string_view kCommitOutcomeUnknown =
    "The commit was not confirmed by the database: the row may or may not be stored.";

// Whether a failed commit leaves its outcome unknown: it timed out, or its connection was lost
// while the server may have been committing.
bool CommitOutcomeUnknown(const DatabaseError& error);

}  // namespace dalvex
