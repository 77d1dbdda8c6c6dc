/*
 * Gives every node operation a default that only logs "Not implemented." at Debug. It also holds
 * the helpers that node classes share: the refusal of host texts that cannot reach the database,
 * log entries carrying the node's name, and an Operation's lazily borrowed session with its loss
 * handling. Failures are turned into the orsel_error raised to the host only after they are logged
 * under "<ClassName()>::<operation>".
 */
#include "connection/node.h"

#include <fmt/format.h>

#include <optional>
#include <thread>
#include <variant>

#include "common/utf8_text.h"
#include "config/configuration.h"
#include "connection/connection.h"
#include "connection/node_logger.h"
#include "database/result_set.h"
#include "platform/lenient_text.h"

namespace dalvex {

Node::Node(Connection& connection, std::string name)
    : connection_(connection), name_(std::move(name)) {}

// Resets each tag front to back, so the tags are destroyed in list order; the vector's own
// destruction afterwards only frees empty pointers.
Node::~Node() {
  for (std::unique_ptr<Tag>& tag : tags_) tag.reset();
}

void Node::ReadCurrentData(orsel2_vector_object&, const TagRefList&) {
  LogNotImplemented("ReadCurrentData");
}

void Node::ReadHistoricalData(ValueMatrix&, const TagRefList&, const SampleGrid&) {
  LogNotImplemented("ReadHistoricalData");
}

void Node::ReadBatchData(orsel2_vector_object&, const TagRefList&, std::string_view, std::int64_t) {
  LogNotImplemented("ReadBatchData");
}

void Node::ReadDiscreteData(ValueMatrix&, const TagRefList&, std::string_view, std::int64_t) {
  LogNotImplemented("ReadDiscreteData");
}

void Node::GetActiveBatches(std::unique_ptr<orsel2_vector_object>& batches, std::int64_t,
                            std::int64_t) {
  // The empty vector is made before logging, so a caller gets a non-null result even from a node
  // kind without batches.
  batches = std::make_unique<orsel2_vector_object>();
  LogNotImplemented("GetActiveBatches");
}

void Node::GetBatchTimes(std::string_view, std::int64_t, std::int64_t&, std::int64_t&) {
  LogNotImplemented("GetBatchTimes");
}

void Node::WriteHistoricalData(const TagRefList&, std::int64_t, const orsel2_vector_object&) {
  LogNotImplemented("WriteHistoricalData");
}

void Node::WriteHistoricalRows(const TagRefList& tags, HistoryRows rows, HistoryWrite&) {
  // Ignores `write` and hands each row, in order, to WriteHistoricalData. With the base version, a
  // call of three rows logs "Not implemented." three times.
  for (const HistoryRow& row : rows) WriteHistoricalData(tags, row.time, *row.values);
}

WriteAccess Node::AccessOf(const Tag&) const { return WriteAccess::kNone; }

void Node::WriteBatchData(const TagRefList&, std::string_view, std::int64_t,
                          const orsel2_vector_object&) {
  LogNotImplemented("WriteBatchData");
}

void Node::CheckTexts(const TagRefList& tags, const orsel2_vector_object& values,
                      std::string_view operation) const {
  for (const TagRef& ref : tags) {
    // Only text values are checked. at() raises std::out_of_range for a position past the values,
    // and the first refused text ends the loop, so later ones are not reported.
    const auto* text = std::get_if<std::string>(&values.elements.at(ref.position));
    if (text == nullptr) continue;
    if (const std::optional<std::string> problem = StatementTextProblem(*text)) {
      const std::string message = fmt::format("The text given for tag {} {}: nothing is written.",
                                              ShowInvalidUtf8(ref.tag->Name()), *problem);
      Log(kLogError, message, fmt::format("{}::{}", ClassName(), operation));
      throw orsel_error(message);
    }
  }
}

void Node::CheckBatchName(std::string_view batch, std::string_view operation) const {
  if (const std::optional<std::string> problem = StatementTextProblem(batch)) {
    const std::string message = fmt::format(
        "The batch name {} {}: nothing is sent to the database.", ShowInvalidUtf8(batch), *problem);
    Log(kLogError, message, fmt::format("{}::{}", ClassName(), operation));
    throw orsel_error(message);
  }
}

void Node::Log(std::int32_t level, std::string_view message, std::string_view context,
               std::string_view detail) const {
  // With name "N1" and detail "x" the detail becomes "NodeName:N1,x"; with no detail it is just
  // "NodeName:N1".
  connection_.Logger().Log(
      level, message, context,
      fmt::format("NodeName:{}{}{}", name_, detail.empty() ? "" : ",", detail));
}

SessionLease Node::BorrowSession(OrselODBCUtl::Reconnect reconnect) const {
  return connection_.AcquireSession(reconnect);
}

void Node::PauseBeforeRetry() const {
  std::this_thread::sleep_for(configuration().ReadRetryDelay());
}

const Configuration& Node::configuration() const { return connection_.configuration(); }

bool Node::Operation::Lost(const DatabaseError& error) {
  // With nothing borrowed yet there is no connection to have lost; otherwise a loss is reported to
  // the connection before the answer is true.
  if (lease_.session() == nullptr || !ConnectionLostBy(error, *lease_)) return false;
  node_.connection_.ServerLost(*lease_);
  return true;
}

bool Node::Operation::MayRetry(const DatabaseError& error) {
  // Lost runs first, so a loss is reported even when no retry follows. A session connected just
  // now is not retried, and a server that stopped answering is retried only when the connection
  // has fallbacks.
  if (!Lost(error) || !lease_.reused()) return false;
  return !lease_->ServerStoppedAnswering() || node_.connection_.HasFallbacks();
}

Session& Node::Operation::session() {
  // Borrowed once, with the reconnect mode given at construction; later calls reuse the same
  // lease.
  if (!lease_.session()) lease_ = node_.BorrowSession(reconnect_);
  return *lease_;
}

bool Node::Operation::Query(ResultSet& rows, const std::string& statement, std::string_view failure,
                            WithoutResult rule, std::string_view context) const {
  const std::string_view entry_context = context.empty() ? context_ : context;
  node_.Log(kLogDebug, fmt::format("Executing query: {}", statement), entry_context);
  if (rows.Open(statement)) return true;
  // fmt::runtime is needed because `failure` is only known at run time; its "{}" receives the
  // statement, e.g. "No rows from {}" becomes "No rows from SELECT ...".
  std::string message = fmt::format(fmt::runtime(failure), statement);
  if (rule == WithoutResult::kFail) throw orsel_error(std::move(message));
  node_.Log(kLogError, message, entry_context);
  return false;
}

orsel_error Node::ConvertDatabaseError(const DatabaseError& error, std::string_view context) const {
  const std::string text(TrimWhiteSpace(error.what()));
  // The native code of the first record is what an administrator looks up in the database's
  // manual; the ODBC return code would be -1 for nearly every failure.
  const std::int64_t code =
      error.records().empty() ? error.return_code() : error.records().front().native_code;
  Log(kLogError,
      fmt::format("Exception caught: {}\nError code: {}\nThe connection was closed.", text, code),
      context);
  return orsel_error(text);
}

void Node::RaiseFailure(std::string_view operation, std::exception_ptr error,
                        std::string_view note) const {
  const std::string context = fmt::format("{}::{}", ClassName(), operation);
  // The note's entry comes before the failure's own entry, under the same context.
  if (!note.empty()) Log(kLogError, note, context);
  try {
    // Rethrowing lets the catch clauses sort the failure: a database error becomes orsel_error,
    // any other standard exception is logged and passes on as it is, and anything else passes on
    // unlogged.
    std::rethrow_exception(error);
  } catch (const DatabaseError& database) {
    throw ConvertDatabaseError(database, context);
  } catch (const std::exception& other) {
    LogException(other, context);
    throw;
  }
}

void Node::LogException(const std::exception& error, std::string_view context) const {
  Log(kLogError, fmt::format("Exception caught: {}", error.what()), context);
}

void Node::LogRetry(const DatabaseError& error, std::string_view context) const {
  Log(kLogWarning,
      fmt::format("The connection to the database was lost: {}\nThe read runs once more on a new "
                  "connection.",
                  TrimWhiteSpace(error.what())),
      context);
}

void Node::LogNotImplemented(std::string_view operation) const {
  Log(kLogDebug, "Not implemented.", fmt::format("{}::{}", ClassName(), operation));
}

void CheckWrittenTexts(const TagRefList& tags, const orsel2_vector_object& values,
                       std::string_view operation) {
  // Each node checks only its own TagRefs, one group per node that GroupByNode finds; the first
  // refused text ends the whole check.
  for (const auto& [node, refs] : GroupByNode(tags)) node->CheckTexts(refs, values, operation);
}

}  // namespace dalvex
