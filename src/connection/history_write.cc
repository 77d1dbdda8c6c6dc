#include "connection/history_write.h"

#include <fmt/format.h>

#include <algorithm>

#include "config/configuration.h"
#include "connection/connection.h"
#include "connection/node.h"
#include "database/connection_health.h"
#include "database/database_error.h"
#include "database/session.h"
#include "logging/ilogger.h"
#include "platform/lenient_text.h"

namespace dalvex {
namespace {

constexpr std::string_view kOperation = "WriteHistoricalData";

// One name for every savepoint: a new one replaces (MariaDB) or hides (PostgreSQL, SQLite) the
// one before, and the statements below always mean the latest.
constexpr std::string_view kSavepoint = "SAVEPOINT dalvex_rows";
constexpr std::string_view kReleaseSavepoint = "RELEASE SAVEPOINT dalvex_rows";
constexpr std::string_view kRollBackToSavepoint = "ROLLBACK TO SAVEPOINT dalvex_rows";

// The servers of these dialects take savepoints with these statements, keep a transaction that
// a statement failed in (or at least let it roll back to a savepoint), and take several rows in
// one INSERT.
bool KeepsOneTransaction(SqlDialect dialect) {
  return dialect == SqlDialect::kPostgreSql || dialect == SqlDialect::kMySql;
}

// Runs `step`; false, with the error's text in `failure`, when it raises.
template <typename Step>
bool Try(Step step, std::string& failure) {
  try {
    step();
    return true;
  } catch (const std::exception& error) {
    failure = TrimWhiteSpace(error.what());
    return false;
  }
}

}  // namespace

HistoryWrite::HistoryWrite(const Connection& connection)
    : connection_(connection),
      one_transaction_(KeepsOneTransaction(connection.configuration().Sql().dialect)),
      combining_(one_transaction_ && connection.configuration().CombineStatements()) {}

HistoryWrite::~HistoryWrite() = default;

void HistoryWrite::Run(const std::vector<std::pair<Node*, TagRefList>>& nodes, HistoryRows rows) {
  for (std::size_t begin = 0; begin < rows.size(); begin += kRowsPerPass) {
    const HistoryRows pass = rows.subspan(begin, std::min(kRowsPerPass, rows.size() - begin));
    pass_begin_ = executed_.size();
    if (combining_ && CombinedPass(nodes, pass)) continue;
    combining_ = false;
    for (const HistoryRow& row : pass) {
      for (const auto& [node, refs] : nodes) {
        try {
          node->WriteHistoricalRows(refs, HistoryRows(&row, 1), *this);
        } catch (...) {
          const std::exception_ptr error = std::current_exception();
          Fail(*node, error, NoteLoss(error), true);
        }
      }
    }
  }
  Commit();
}

bool HistoryWrite::CombinedPass(const std::vector<std::pair<Node*, TagRefList>>& nodes,
                                HistoryRows pass) {
  const Node* current = nullptr;
  try {
    for (const auto& [node, refs] : nodes) {
      current = node;
      node->WriteHistoricalRows(refs, pass, *this);
    }
    return true;
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    // Without a connection nothing can run again, and a connect that failed would only fail
    // once more.
    const bool lost = NoteLoss(error);
    if (lost || borrow_failed_) Fail(*current, error, lost, true);
    if (RollBackPass()) return false;
    // What the pass ran may hold rows after the failing one: it is never kept.
    executed_.resize(std::min(executed_.size(), pass_begin_));
    Fail(*current, error, false, true);
  }
}

bool HistoryWrite::RollBackPass() {
  std::string failure;
  if (pass_begin_ == 0) {
    // The pass began the transaction: undoing the transaction undoes the pass.
    transaction_.reset();
    executed_.clear();
    savepoint_at_ = kNone;
    return lease_.IsUsable();
  }
  // Without a savepoint of its own the pass ran nothing.
  if (savepoint_at_ != pass_begin_) return true;
  if (Try([&] { lease_->ExecuteSQL(kRollBackToSavepoint); }, failure)) {
    executed_.resize(pass_begin_);
    return true;
  }
  // The server ended the transaction: the passes before run again in a new one.
  executed_.resize(pass_begin_);
  savepoint_at_ = kNone;
  return Try(
      [&] {
        transaction_.reset();
        transaction_.emplace(*lease_);
        Replay(0);
      },
      failure);
}

Session& HistoryWrite::session() {
  if (lease_.session() == nullptr) {
    try {
      lease_ = connection_.AcquireSession(OrselODBCUtl::Reconnect::kIfStale);
    } catch (...) {
      borrow_failed_ = true;
      throw;
    }
  }
  return *lease_;
}

bool HistoryWrite::NeedsSavepoint() const {
  if (executed_.empty()) return false;
  // A pass of multi-row INSERTs must be undone whole: its savepoint stands before its first.
  if (combining_) return executed_.size() == pass_begin_;
  return savepoint_at_ == kNone || savepoint_at_ < pass_begin_;
}

void HistoryWrite::Execute(const Node& node, std::string_view context, std::string statement) {
  node.Log(kLogDebug, fmt::format("Executing query: {}", statement), context);
  Session& on = session();
  last_node_ = &node;
  if (!one_transaction_) {
    TransactionGuard transaction(on);
    on.ExecuteSQL(statement);
    transaction.Commit();
    return;
  }
  if (!transaction_) {
    transaction_.emplace(on);
  } else if (NeedsSavepoint()) {
    on.ExecuteSQL(kSavepoint);
    savepoint_at_ = executed_.size();
  }
  on.ExecuteSQL(statement);
  executed_.push_back({&node, std::string(context), std::move(statement)});
}

void HistoryWrite::Commit() {
  if (!transaction_) return;
  try {
    transaction_->Commit();
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    Fail(*last_node_, error, NoteLoss(error), false);
  }
  transaction_.reset();
}

bool HistoryWrite::NoteLoss(const std::exception_ptr& error) {
  if (lease_.session() == nullptr) return false;
  try {
    std::rethrow_exception(error);
  } catch (const DatabaseError& database) {
    if (!ConnectionLostBy(database, *lease_)) return false;
    connection_.ServerLost(*lease_);
    return true;
  } catch (...) {
    return false;
  }
}

void HistoryWrite::Fail(const Node& node, const std::exception_ptr& error, bool lost, bool keep) {
  std::string note;
  if (transaction_) {
    if (!keep) {
      // The commit failed: its own error says what became of the rows.
    } else if (lost) {
      if (!executed_.empty()) {
        note =
            "The rows written before the failure are not stored either: the connection was lost "
            "before the commit.";
      }
    } else {
      note = KeepExecuted();
    }
    transaction_.reset();
  }
  // As after any failed statement, nobody borrows this connection again without reconnecting.
  if (lease_.session() != nullptr) lease_->Close();
  lease_ = SessionLease();
  node.RaiseFailure(kOperation, error, note);
}

std::string HistoryWrite::KeepExecuted() {
  if (executed_.empty()) {
    transaction_.reset();
    return {};
  }
  Session& on = *lease_;
  std::string failure;
  bool kept = false;
  if (savepoint_at_ != kNone) {
    // Released: the server undid the failed statement alone. Rolled back to: it had aborted the
    // transaction, which goes on from the savepoint.
    kept = Try([&] { on.ExecuteSQL(kReleaseSavepoint); }, failure);
    if (!kept && Try([&] { on.ExecuteSQL(kRollBackToSavepoint); }, failure)) {
      kept = Try([&] { Replay(savepoint_at_); }, failure);
    }
  }
  if (!kept) {
    // The server ended the transaction with the failure.
    kept = Try(
        [&] {
          transaction_.reset();
          transaction_.emplace(on);
          Replay(0);
        },
        failure);
  }
  if (!kept) {
    return fmt::format("The rows written before the failure are not stored either: {}", failure);
  }
  if (!Try([&] { transaction_->Commit(); }, failure)) {
    return fmt::format("The rows written before the failure could not be committed: {}", failure);
  }
  return {};
}

void HistoryWrite::Replay(std::size_t from) {
  for (std::size_t i = from; i < executed_.size(); ++i) {
    const Executed& again = executed_[i];
    again.node->Log(kLogDebug, fmt::format("Executing query: {}", again.statement), again.context);
    lease_->ExecuteSQL(again.statement);
  }
}

}  // namespace dalvex
