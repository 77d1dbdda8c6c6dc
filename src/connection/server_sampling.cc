/*
 * Decides for each historical read whether the server can do the sampling, and runs either the
 * sampled statement or the every-row statement. Read calls Statement, which checks the grid, the
 * server kind and the local UTC offset before it fills in the query and asks TimeIndexed. Run then
 * tries the sampled statement and falls back to every row when the server refuses it. Concurrent
 * reads share two pieces of state: atomic per-reason flags that choose Information or Debug
 * logging, and a mutex-guarded per-table cache of index answers.
 */
#include "connection/server_sampling.h"

#include <fmt/format.h>

#include <ctime>
#include <optional>

#include "database/database_error.h"
#include "database/result_set.h"
#include "database/session.h"
#include "database/sql_dialect.h"
#include "database/time_format.h"
#include "logging/ilogger.h"
#include "platform/clock.h"

namespace dalvex {
namespace {

// Whether the local clock's offset from UTC is not the same all through [from, to]. Offsets
// change at most a few times a year, so a look once a day finds every change that matters.
bool LocalOffsetChanges(std::int64_t from, std::int64_t to) {
  // Stepping a day at a time keeps a year-long read to about 365 lookups. The end is checked on
  // its own so that a change within the last partial day is still seen.
  constexpr std::int64_t kDay = 86400;
  const auto offset = [](std::int64_t t) -> long {
    const std::optional<std::tm> local = platform::ToLocalTime(t);
    // A time the platform cannot convert counts as offset 0, so it differs from any nonzero first
    // offset.
    return local ? local->tm_gmtoff : 0;
  };
  const long first = offset(from);
  for (std::int64_t t = from + kDay; t < to; t += kDay) {
    if (offset(t) != first) return true;
  }
  return offset(to) != first;
}

}  // namespace

std::string ServerSampling::Statement(Session& session, const SqlSettings& sql, SampledQuery query,
                                      const SampleGrid& grid, const Log& log) {
  // A step of 0 or fewer than two samples leaves nothing to thin out, so the caller reads every
  // row.
  if (grid.step <= 0 || grid.count < 2) return {};
  const SamplingServer server = SamplingServerOf(session.DbmsName());
  if (server == SamplingServer::kUnknown) {
    Note(Reason::kUnknownServer,
         fmt::format("ServerSideSampling is on, but the server \"{}\" is not one whose time "
                     "arithmetic Dalvex knows (PostgreSQL, SQLite, MariaDB or MySQL, Microsoft "
                     "SQL Server, Oracle, DB2): historical reads fetch every row of the period.",
                     session.DbmsName()),
         log);
    return {};
  }
  // As far as the full read goes (a row after the last point is one interval more at most).
  const std::int64_t start = grid.start;
  const std::int64_t end = grid.End();
  // The server counts seconds between local wall-clock times; where the offset changes, they
  // are not the seconds between the sample times.
  if (sql.use_local_time != 0 && LocalOffsetChanges(start, end)) {
    Note(Reason::kLocalOffsetChange,
         fmt::format("ServerSideSampling: the read from {} to {} spans a change of the local "
                     "time's offset from UTC, and the database keeps local times (UseLocalTime "
                     "1), so the server cannot count the sample intervals. Such reads fetch "
                     "every row of the period.",
                     FormatLocalTime(start, kDateTimePattern),
                     FormatLocalTime(end, kDateTimePattern)),
         log);
    return {};
  }
  // The query was taken by value, so filling in its fields here leaves the caller's copy
  // untouched.
  query.start = TimestampLiteral(sql, start);
  query.end = TimestampLiteral(sql, end);
  query.step = grid.step;
  query.count = grid.count;
  // The index question is asked only after every other check has passed.
  query.time_indexed = TimeIndexed(session, server, query.table, query.time_column, log);
  return SampledMainStatement(server, query);
}

void ServerSampling::Read(bool enabled, Session& session, const SqlSettings& sql,
                          const SampledQuery& query, const SampleGrid& grid,
                          const std::string& every_row, const std::string& table,
                          const std::function<void(const std::string& statement)>& run,
                          const Log& log) {
  // Disabled sampling yields an empty statement, which takes the same every-row path as a decline
  // from Statement.
  const std::string sampled = enabled ? Statement(session, sql, query, grid, log) : std::string();
  if (sampled.empty()) {
    run(every_row);
  } else {
    Run(sampled, every_row, table, run, log);
  }
}

void ServerSampling::Run(const std::string& sampled, const std::string& every_row,
                         const std::string& table,
                         const std::function<void(const std::string& statement)>& run,
                         const Log& log) {
  try {
    run(sampled);
    return;
  } catch (const DatabaseError& error) {
    // Any other DatabaseError is logged and falls through to the every-row run below; exceptions
    // of other types are not caught here.
    if (error.IsConnectionLost() || error.HasSqlState("HYT00") || error.HasSqlState("HYT01")) throw;
    Note(Reason::kRefused,
         fmt::format("ServerSideSampling: the server refused the sampling statement for table "
                     "{}: {}\nSuch reads fetch every row of the period.",
                     table, error.what()),
         log);
  }
  // Reached only after the sampled run threw; a failure here goes on to the caller.
  run(every_row);
}

bool ServerSampling::TimeIndexed(Session& session, SamplingServer server, const std::string& table,
                                 const std::string& time_column, const Log& log) {
  const std::string question = TimeIndexQuery(server, table, time_column);
  // A server with no index question counts as unindexed, and that answer is not cached.
  if (question.empty()) return false;
  {
    // The lock is released before the database is asked, so two reads of one uncached table may
    // both ask; emplace keeps the first answer.
    const std::lock_guard lock(indexed_mutex_);
    if (const auto it = indexed_.find(table); it != indexed_.end()) return it->second;
  }
  bool indexed = false;
  try {
    ResultSet result(session);
    result.Open(question);
    // Any row in the answer means such an index exists.
    indexed = !result.IsEOF();
  } catch (const DatabaseError& error) {
    // Any other failure leaves indexed false, and that answer is still cached for the table.
    if (error.IsConnectionLost()) throw;
    // Grouping every row of the period gives the same rows, only slower.
    log(kLogDebug, fmt::format("ServerSideSampling: whether an index of table {} begins with its "
                               "time column cannot be told: {}",
                               table, error.what()));
  }
  log(kLogDebug,
      fmt::format("ServerSideSampling: table {} {}", table,
                  indexed ? "has an index that begins with its time column: each sample "
                            "interval is looked up in it"
                          : "has no index that begins with its time column: the server groups "
                            "the rows of the period"));
  const std::lock_guard lock(indexed_mutex_);
  indexed_.emplace(table, indexed);
  return indexed;
}

void ServerSampling::Note(Reason reason, const std::string& message, const Log& log) {
  // exchange lets exactly one caller see false for each reason, even across concurrent reads, so
  // only that one logs at Information.
  const bool before = noted_[static_cast<std::size_t>(reason)].exchange(true);
  log(before ? kLogDebug : kLogInformation, message);
}

}  // namespace dalvex
