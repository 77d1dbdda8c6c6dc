// HistoryWrite: the one session and transaction of a historical write call.
#pragma once

#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "connection/history_row.h"
#include "connection/tag_ref.h"
#include "database/session_pool.h"

namespace dalvex {

class Connection;
class Node;
class Session;

// Runs the statements of a write call's rows, which its nodes build, on one session. Where the
// dialect's servers keep a transaction and its savepoints across a failed statement
// (PostgreSQL, the MySQL family and SQLite: the dialects "postgresql" and "mysql"), the whole
// call is one transaction, committed at its end; elsewhere each statement is committed on its
// own.
//
// A failed row is reported as when every statement was committed on its own: the statements
// before it are kept and committed, the failure is logged by the node whose statement failed,
// and the session is closed. To keep them, the transaction holds a savepoint from its second
// statement on (a new one every kRowsPerPass rows): after a failure, releasing it proves that
// the transaction and everything before the failure still stand; when the server aborted the
// transaction instead, the statements since the savepoint run again after a rollback to it; and
// when it ended the transaction, all of them run again in a new one.
//
// With "CombineStatements" 1 (and one transaction) the nodes may put each table's rows of a
// pass into multi-row INSERTs. When one of them fails, the pass is rolled back and its rows
// run again one statement per row and table, as without the setting, so that exactly the rows
// before the failing one are kept and its own failure is reported; the rest of the call stays
// row by row.
class HistoryWrite {
 public:
  // Rows per pass through the nodes, so also the most rows of one multi-row INSERT.
  static constexpr std::size_t kRowsPerPass = 1000;
  // A multi-row INSERT takes no further row once its text has this many bytes.
  static constexpr std::size_t kStatementBytes = 256 * 1024;

  explicit HistoryWrite(const Connection& connection);
  ~HistoryWrite();  // rolls back what was not committed
  HistoryWrite(const HistoryWrite&) = delete;
  HistoryWrite& operator=(const HistoryWrite&) = delete;

  // Writes `rows` through each node of `nodes` with its own TagRefs (Node::WriteHistoricalRows),
  // row after row and per row node after node, and commits. The first failure ends the call:
  // raised as its node raises failures (Node::RaiseFailure), after the statements before it
  // were committed.
  void Run(const std::vector<std::pair<Node*, TagRefList>>& nodes, HistoryRows rows);

  // For the nodes. Whether the rows given to WriteHistoricalRows may go into multi-row INSERTs,
  // one per table and at most kStatementBytes long.
  bool Combining() const { return combining_; }
  // The call's session, borrowed on first use and checked first, as a write's is
  // (OrselODBCUtl::Reconnect::kIfStale).
  Session& session();
  // Logs "Executing query: <statement>" at Debug as `node`'s entry under `context`, then runs
  // the statement in the call's transaction.
  void Execute(const Node& node, std::string_view context, std::string statement);

 private:
  // A statement run in this transaction, to run again when the server undid it.
  struct Executed {
    const Node* node;
    std::string context;
    std::string statement;
  };

  // The nodes' calls for the rows of `pass`, every table's rows together. False when they
  // failed and the transaction is back where the pass began, so that the rows can run again
  // one by one.
  bool CombinedPass(const std::vector<std::pair<Node*, TagRefList>>& nodes, HistoryRows pass);
  // Undoes the statements of the current pass; false when the transaction is gone.
  bool RollBackPass();
  void Commit();
  // Whether `error` lost the connection; if so the connection is told (Connection::ServerLost).
  bool NoteLoss(const std::exception_ptr& error);
  // Ends the transaction after `error` of `node`, keeping what ran before it unless the
  // connection was `lost` or the commit itself failed (`keep` false), gives the session back
  // closed and raises the failure as `node` raises it.
  [[noreturn]] void Fail(const Node& node, const std::exception_ptr& error, bool lost, bool keep);
  // Commits the statements run before a failure; a note for the log when they are not stored.
  std::string KeepExecuted();
  // Runs executed_ from `from` on again.
  void Replay(std::size_t from);
  // Whether the next statement needs a savepoint before it.
  bool NeedsSavepoint() const;

  const Connection& connection_;
  const bool one_transaction_;
  bool combining_;
  bool borrow_failed_ = false;
  SessionLease lease_;
  std::optional<TransactionGuard> transaction_;  // before lease_ in destruction
  std::vector<Executed> executed_;               // with one transaction: what it holds
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t savepoint_at_ = kNone;  // entries of executed_ before the latest savepoint
  std::size_t pass_begin_ = 0;        // entries of executed_ before the current pass
  const Node* last_node_ = nullptr;   // whose statement ran last
};

}  // namespace dalvex
