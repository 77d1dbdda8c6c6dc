/*
 * Lends pooled sessions through move-only leases. SessionPool keeps its free sessions on a vector
 * used as a stack under one mutex; Borrow pops the newest one into a SessionLease, and the lease's
 * end pushes it back and wakes waiting borrowers. TransactionGuard pairs BeginTrans with a
 * rollback at scope exit, and Commit marks commits whose result cannot be known.
 */
#include "database/session_pool.h"

#include <exception>
#include <utility>

#include "common/orsel_error.h"
#include "database/database_error.h"

namespace dalvex {

SessionLease::SessionLease(SessionPool* pool, std::unique_ptr<Session> session,
                           std::chrono::steady_clock::duration idle)
    : pool_(pool),
      session_(std::move(session)),
      exceptions_at_start_(std::uncaught_exceptions()),
      idle_(idle) {}

SessionLease::SessionLease(SessionLease&& other) noexcept
    : pool_(std::exchange(other.pool_, nullptr)),
      session_(std::move(other.session_)),
      exceptions_at_start_(other.exceptions_at_start_),
      reused_(other.reused_),
      idle_(other.idle_) {}

// Gives back the session this lease already holds before taking over the other's; the moved-from
// lease keeps a null pool, so its own end returns nothing.
SessionLease& SessionLease::operator=(SessionLease&& other) noexcept {
  if (this != &other) {
    Return();
    pool_ = std::exchange(other.pool_, nullptr);
    session_ = std::move(other.session_);
    exceptions_at_start_ = other.exceptions_at_start_;
    reused_ = other.reused_;
    idle_ = other.idle_;
  }
  return *this;
}

SessionLease::~SessionLease() { Return(); }

void SessionLease::Return() noexcept {
  if (!session_ || pool_ == nullptr) return;
  // A session cut off by the watchdog gives its connection up now rather than when next
  // borrowed.
  if (std::uncaught_exceptions() > exceptions_at_start_ || !session_->IsOpen()) session_->Close();
  std::exchange(pool_, nullptr)->Return(std::move(session_));
}

SessionPool::~SessionPool() = default;

void SessionPool::Fill(std::size_t count, std::uint32_t query_timeout) {
  std::vector<FreeSession> fresh;
  fresh.reserve(count);
  const auto now = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < count; ++i) {
    fresh.push_back({std::make_unique<Session>(), now});
    fresh.back().session->SetQueryTimeout(query_timeout);
  }
  std::vector<FreeSession> old;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Swapping under the lock and letting `old` die after the block keeps the lock free while the
    // replaced sessions close.
    old = std::exchange(free_, std::move(fresh));
    filled_ = count;
  }
  // The old sessions disconnect here, outside the lock.
  returned_.notify_all();
}

SessionLease SessionPool::Borrow() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (filled_ == 0) throw orsel_error("The database session pool holds no sessions.");
  returned_.wait(lock, [this] { return !free_.empty(); });
  // Taking the back gives last-in, first-out reuse; the idle time runs from when the session came
  // back, or was made by Fill.
  FreeSession free = std::move(free_.back());
  free_.pop_back();
  lock.unlock();
  return SessionLease(this, std::move(free.session),
                      std::chrono::steady_clock::now() - free.returned);
}

std::size_t SessionPool::FreeCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return free_.size();
}

void SessionPool::CutOffIdle(std::size_t route) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (FreeSession& free : free_) {
    if (free.session->route() == route) free.session->CutOff();
  }
}

void SessionPool::Return(std::unique_ptr<Session> session) noexcept {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back({std::move(session), std::chrono::steady_clock::now()});
  }
  returned_.notify_all();
}

TransactionGuard::TransactionGuard(Session& session) : session_(session) {
  session_.BeginTrans();
  active_ = true;
}

TransactionGuard::~TransactionGuard() {
  if (!active_) return;
  try {
    session_.Rollback();
  } catch (...) {
    // Closing the session when the rollback fails keeps it from being lent out again with
    // autocommit off.
    session_.Close();
  }
}

void TransactionGuard::Commit() {
  try {
    session_.CommitTrans();
  } catch (const DatabaseError& error) {
    // Other failures are rethrown with active_ still set, so the destructor then tries a rollback.
    if (!CommitOutcomeUnknown(error)) throw;
    // Rolling back could not help either: the connection is gone or does not answer.
    active_ = false;
    session_.Close();
    std::vector<DiagnosticRecord> records = error.records();
    records.insert(records.begin(), {"08007", 0, std::string(kCommitOutcomeUnknown)});
    throw DatabaseError(error.operation(), error.return_code(), std::move(records));
  }
  active_ = false;
}

bool CommitOutcomeUnknown(const DatabaseError& error) {
  // HYT00 and HYT01 are the ODBC timeout states; like a lost connection, they leave open whether
  // the server committed.
  return error.IsConnectionLost() || error.HasSqlState("HYT00") || error.HasSqlState("HYT01");
}

}  // namespace dalvex
