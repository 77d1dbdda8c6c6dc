// Node: one view of the data source that answers the data operations for its own tags.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/orsel_error.h"
#include "common/values.h"
#include "connection/history_row.h"
#include "connection/node_logger.h"
#include "connection/tag.h"
#include "connection/tag_ref.h"
#include "database/connection_health.h"
#include "database/database_error.h"
#include "database/orsel_odbc_utl.h"
#include "database/sample_grid.h"
#include "database/session_pool.h"
#include "logging/ilogger.h"

namespace dalvex {

class Configuration;
class Connection;
class HistoryWrite;
class ResultSet;

// Created by its connection, which it never outlives; discovers its tags in the constructor of
// its class and never changes afterwards, so any number of operations may run on one node at
// once. Each operation borrows its own session.
//
// Every operation receives the TagRefs of its own tags only, in the host's order, and writes
// only the positions of those TagRefs. The base class answers each operation by logging
// "Not implemented." at level Debug under "<ClassName()>::<operation>"; a node class overrides
// what it implements.
class Node {
 public:
  Node(Connection& connection, std::string name);
  virtual ~Node();  // destroys the tags in list order
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  const std::string& Name() const { return name_; }
  std::size_t TagCount() const { return tags_.size(); }
  // index < TagCount()
  Tag& TagAt(std::size_t index) const { return *tags_[index]; }

  // The most recent value of each tag at its position.
  virtual void ReadCurrentData(orsel2_vector_object& result, const TagRefList& tags);
  // Row i: the values valid at grid.Time(i), for i < grid.count (= result.size()).
  virtual void ReadHistoricalData(ValueMatrix& result, const TagRefList& tags,
                                  const SampleGrid& grid);
  virtual void ReadBatchData(orsel2_vector_object& result, const TagRefList& tags,
                             std::string_view batch, std::int64_t time);
  // Each tag's row starts empty and gets the length of its series.
  virtual void ReadDiscreteData(ValueMatrix& result, const TagRefList& tags, std::string_view batch,
                                std::int64_t time);
  // Creates `batches`, also when there are none (then empty).
  virtual void GetActiveBatches(std::unique_ptr<orsel2_vector_object>& batches, std::int64_t from,
                                std::int64_t to);
  // `start` and `stop` arrive as -1 and stay so when the batch is not found.
  virtual void GetBatchTimes(std::string_view batch, std::int64_t time, std::int64_t& start,
                             std::int64_t& stop);
  virtual void WriteHistoricalData(const TagRefList& tags, std::int64_t time,
                                   const orsel2_vector_object& values);
  // Writes `rows` (of one call, in order) through `write`, which holds the call's one session
  // and transaction and runs every statement (HistoryWrite::Execute). Failures pass on
  // unreported: `write` ends the transaction first and then reports them through
  // RaiseFailure. By default each row goes to WriteHistoricalData, for node kinds that only log.
  virtual void WriteHistoricalRows(const TagRefList& tags, HistoryRows rows, HistoryWrite& write);
  // What this node's writes store for `tag`, one of its own tags. Nothing, unless the node
  // kind takes writes.
  virtual WriteAccess AccessOf(const Tag& tag) const;
  virtual void WriteBatchData(const TagRefList& tags, std::string_view batch, std::int64_t time,
                              const orsel2_vector_object& values);

  // Raise orsel_error, after an Error entry of this node under "<ClassName()>::<operation>",
  // when a text that the host gives is not valid UTF-8 or holds a NUL character: CheckTexts for
  // the texts in `values` at the positions of `tags`, CheckBatchName for a batch name. Such a
  // text cannot reach the database as it was given, and is refused before any statement is
  // built rather than repaired.
  void CheckTexts(const TagRefList& tags, const orsel2_vector_object& values,
                  std::string_view operation) const;
  void CheckBatchName(std::string_view batch, std::string_view operation) const;

  // Raises `error`, a failure of this node's `operation` that passed on unreported, as the
  // node's operations raise theirs (Guard): logged under "<ClassName()>::<operation>", a
  // database error raised again as orsel_error. A `note` is logged at Error before it.
  [[noreturn]] void RaiseFailure(std::string_view operation, std::exception_ptr error,
                                 std::string_view note = {}) const;

  // One entry through the connection's logger; the detail becomes "NodeName:<name>" followed by
  // "," and `detail` when `detail` is not empty.
  void Log(std::int32_t level, std::string_view message, std::string_view context,
           std::string_view detail = {}) const;

 protected:
  // The class named in the context of log-only operations, e.g. "ContinuousNode".
  virtual std::string_view ClassName() const = 0;

  // What one operation (or constructor) works with: its context, the node's logger, and a
  // session of the connection's pool, borrowed on first use and given back (closed, when an
  // exception is unwinding) when the operation ends.
  class Operation {
   public:
    // How the session is borrowed: kIfClosed trusts a connected one, kIfStale checks it first
    // (the frame of writes), kAlways connects anew.
    using Reconnect = OrselODBCUtl::Reconnect;
    Operation(const Node& node, std::string_view context,
              Reconnect reconnect = Reconnect::kIfClosed)
        : node_(node), context_(context), reconnect_(reconnect) {}
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    std::string_view context() const { return context_; }
    // For the query routines, whose entries then carry the node's name.
    NodeLogger& logger() { return logger_; }
    // Borrows on the first call; raises orsel_error when the data source cannot be reached.
    Session& session();
    // An entry of the node with this operation's context.
    void Log(std::int32_t level, std::string_view message) const {
      node_.Log(level, message, context_);
    }

    // What a statement that gives no result set means to the operation that runs it.
    enum class WithoutResult {
      kFail,      // the operation fails: orsel_error with the failure text
      kLogError,  // the failure text is logged at Error and the operation goes on without it
    };
    // The one way a node runs a query: logs "Executing query: <statement>" at Debug, then opens
    // `statement` in `rows` (made on this operation's session). True when it gave a result set;
    // otherwise `failure` (a format whose "{}" takes the statement) follows `rule`, and with
    // kLogError the answer is false. Entries carry `context`, or the operation's own when empty.
    // A failing driver call raises DatabaseError whatever the rule.
    bool Query(ResultSet& rows, const std::string& statement, std::string_view failure,
               WithoutResult rule, std::string_view context = {}) const;

    // Whether `error` lost this operation's connection (ConnectionLostBy: the diagnostics or
    // the driver say so, or a timeout left the connection without an answer). A loss is told
    // to the connection, so that the sessions that are bound to wait on the same server are
    // cut off and the next connect starts with another connection string, if there is one.
    bool Lost(const DatabaseError& error);
    // Whether `error` is worth one more try on a new connection: it lost the connection
    // (Lost), and this operation's session was connected before it began (so it may have gone
    // stale in the pool, or its server froze) rather than connected just now. A call that the
    // watchdog cut off from a server that did not answer is tried again only when the data
    // source has another connection string to go to first: on the same server the second run
    // would only wait for a second timeout.
    bool MayRetry(const DatabaseError& error);
    // Gives the session back closed, so that nobody borrows the broken connection again.
    void DiscardSession() {
      if (lease_.session() != nullptr) lease_->Close();
      lease_ = SessionLease();
    }

   private:
    const Node& node_;
    std::string_view context_;
    const Reconnect reconnect_;
    NodeLogger logger_{node_};
    SessionLease lease_;
  };

  // The one frame of every read and constructor: runs `work` with an Operation inside Guard,
  // so that its session goes back to the pool before a failure is logged. When the connection
  // of a session that waited in the pool turns out to be lost (the server restarted, went
  // away or froze meanwhile), the first failure is logged as a Warning and, after the pause of
  // "ReadRetryDelay" (so that a proxy or a cluster has noticed the loss too), `work` runs once
  // more on a freshly connected session; only a failure of that run reaches the caller. `work`
  // must therefore be a read: it may run twice.
  template <typename Work>
  decltype(auto) Run(std::string_view context, Work&& work) const {
    return Guard(context, [&]() -> decltype(auto) {
      {
        Operation first(*this, context);
        try {
          return work(first);
        } catch (const DatabaseError& error) {
          if (!first.MayRetry(error)) throw;
          first.DiscardSession();
          LogRetry(error, context);
        }
      }
      PauseBeforeRetry();
      Operation again(*this, context, Operation::Reconnect::kAlways);
      try {
        return work(again);
      } catch (const DatabaseError& error) {
        again.Lost(error);
        throw;
      }
    });
  }

  // The frame of a write: as Run, but never run twice, since a statement whose connection broke
  // may still have been committed. Instead, a session that waited in the pool is checked before
  // it is used, and connected anew when it no longer reaches the database.
  template <typename Work>
  decltype(auto) RunWrite(std::string_view context, Work&& work) const {
    return Guard(context, [&]() -> decltype(auto) {
      Operation operation(*this, context, Operation::Reconnect::kIfStale);
      try {
        return work(operation);
      } catch (const DatabaseError& error) {
        operation.Lost(error);
        throw;
      }
    });
  }

  // A session of the connection's pool, connected as `reconnect` says. Never an unopened one:
  // when the driver declines to connect, orsel_error "Could not connect to data source." is
  // raised.
  SessionLease BorrowSession(OrselODBCUtl::Reconnect reconnect) const;
  // The pause of "ReadRetryDelay".
  void PauseBeforeRetry() const;
  const Configuration& configuration() const;
  const Connection& connection() const { return connection_; }

  // The handling every node operation and constructor shares: runs `work`; a database error is
  // logged as "Exception caught: ...\nError code: ...\nThe connection was closed." and raised
  // again as orsel_error with the driver's text; any other standard exception is logged as
  // "Exception caught: ..." and passes on unchanged. Open every lease inside `work`, so that it
  // ends (closing its session) before the error is logged.
  template <typename Work>
  decltype(auto) Guard(std::string_view context, Work&& work) const {
    try {
      return work();
    } catch (const DatabaseError& error) {
      throw ConvertDatabaseError(error, context);
    } catch (const std::exception& error) {
      LogException(error, context);
      throw;
    }
  }

  // Logs the database error as above and gives the orsel_error to raise in its place.
  orsel_error ConvertDatabaseError(const DatabaseError& error, std::string_view context) const;
  void LogException(const std::exception& error, std::string_view context) const;
  void LogRetry(const DatabaseError& error, std::string_view context) const;

  // The check of a setting that a node cannot do without: raises orsel_error with `message`
  // when `value` is empty.
  static void Require(std::string_view value, const char* message) {
    if (value.empty()) throw orsel_error(message);
  }

  // Appends a tag during construction.
  void AddTag(std::unique_ptr<Tag> tag) { tags_.push_back(std::move(tag)); }

  void LogNotImplemented(std::string_view operation) const;

 private:
  Connection& connection_;
  const std::string name_;
  std::vector<std::unique_ptr<Tag>> tags_;
};

// CheckTexts of every node that owns one of `tags`, each with its own TagRefs. The write calls
// run it for all of their values before the first statement, so that a refused text leaves the
// whole call unwritten, whichever node's tag it was given for; the nodes' writes then need not
// check again.
void CheckWrittenTexts(const TagRefList& tags, const orsel2_vector_object& values,
                       std::string_view operation);

}  // namespace dalvex
