/*
 * Serves reads and writes of tags whose values are columns of database tables, each table having
 * one time column. Every data call runs inside Run or RunWrite, whose Operation lends the session,
 * logger and context. The TagRefs are grouped by their current or history table, and one statement
 * is issued per table, its rows going to a ColumnPerTagPlacement over the caller's result.
 * Historical reads may ask the server for sampled rows; when that cannot be done or is refused,
 * they fetch every row of the period. sampling_noted_ ensures each kind of fallback is logged once
 * at Information and afterwards at Debug.
 */
#include "connection/continuous_node.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "common/orsel_error.h"
#include "config/configuration.h"
#include "connection/column_per_tag_placement.h"
#include "connection/continuous_tag.h"
#include "connection/insert_statement.h"
#include "connection/tag_builder.h"
#include "database/database_error.h"
#include "database/orsel_odbc_utl.h"
#include "database/retrieval_query.h"
#include "database/sampled_statement.h"
#include "database/session.h"
#include "database/sql_dialect.h"
#include "database/time_format.h"
#include "platform/clock.h"

namespace dalvex {
namespace {

// Context names passed to Run and RunWrite so that log lines and failures say which operation they
// came from.
constexpr std::string_view kReadCurrentContext = "ContinuousNode::ReadCurrentData";
constexpr std::string_view kReadHistoricalContext = "ContinuousNode::ReadHistoricalData";
constexpr std::string_view kWriteHistoricalContext = "ContinuousNode::WriteHistoricalData";

// Throws rather than skipping. Its callers only pass refs that GroupByTable or AccessOf have
// already found to be ContinuousTags.
const ContinuousTag& AsContinuous(const TagRef& ref) {
  const auto* tag = dynamic_cast<const ContinuousTag*>(ref.tag);
  if (tag == nullptr) throw orsel_error("Not a ContinuousTag.");
  return *tag;
}

// Whether the local clock's offset from UTC is not the same all through [from, to]. Offsets
// change at most a few times a year, so a look once a day finds every change that matters.
bool LocalOffsetChanges(std::int64_t from, std::int64_t to) {
  // Times that cannot be converted to local time count as offset 0. Example: from = 0 and to = 3
  // days checks 0, 1 day and 2 days in the loop, then `to` itself.
  constexpr std::int64_t kDay = 86400;
  const auto offset = [](std::int64_t t) -> long {
    const std::optional<std::tm> local = platform::ToLocalTime(t);
    return local ? local->tm_gmtoff : 0;
  };
  const long first = offset(from);
  for (std::int64_t t = from + kDay; t < to; t += kDay) {
    if (offset(t) != first) return true;
  }
  return offset(to) != first;
}

}  // namespace

// Refs to other tag kinds are silently dropped here. The refs keep their host order within their
// table.
ContinuousNode::TableGroups ContinuousNode::GroupByTable(const TagRefList& tags, Source source) {
  TableGroups groups;
  for (const TagRef& ref : tags) {
    const auto* tag = dynamic_cast<const ContinuousTag*>(ref.tag);
    if (tag == nullptr) continue;
    const std::string& table =
        source == Source::kCurrent ? tag->CurrentTable() : tag->Record().history_table;
    groups[table].push_back(ref);
  }
  return groups;
}

// Compares case-insensitively byte by byte. Casting to unsigned char keeps std::tolower defined
// for bytes above 127. Example: "Time" matches "TIME", but not "Time " (the sizes differ).
bool ContinuousNode::IsTimeColumn(const ContinuousTag& tag) const {
  const std::string& column = tag.Record().history_column;
  const std::string& time = configuration().TimeField();
  return column.size() == time.size() &&
         std::equal(column.begin(), column.end(), time.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

// The time column gets kKeyColumn rather than kValue: it is the row's key, so WriteHistoricalData
// never writes it as a value.
WriteAccess ContinuousNode::AccessOf(const Tag& tag) const {
  const auto* continuous = dynamic_cast<const ContinuousTag*>(&tag);
  if (continuous == nullptr || !continuous->IsWriteable()) return WriteAccess::kNone;
  return IsTimeColumn(*continuous) ? WriteAccess::kKeyColumn : WriteAccess::kValue;
}

// The configured time field is always the first column, followed by one column per tag in the
// order of `tags`.
std::string ContinuousNode::SelectList(const std::string& table, const TagRefList& tags,
                                       Source source) const {
  TagBuilder builder(configuration().Sql(), table);
  builder.AppendTag(configuration().TimeField());
  for (const TagRef& ref : tags) {
    const ContinuousTag& tag = AsContinuous(ref);
    builder.AppendTag(source == Source::kCurrent ? tag.CurrentColumn()
                                                 : tag.Record().history_column);
  }
  return builder.SelectList();
}

// A bound of 0 means no upper limit, which gives the newest row with a time. Otherwise it gives
// the newest row at or before `bound`, which serves as the value in force at the start of a
// historical read.
std::string ContinuousNode::CurrentValueStatement(const std::string& table,
                                                  const std::string& select_list,
                                                  std::int64_t bound) const {
  const SqlSettings& sql = configuration().Sql();
  const std::string qualified = QualifiedTableName(sql, table);
  const std::string time = QuoteIdentifier(sql, configuration().TimeField());
  const std::string condition =
      bound == 0 ? fmt::format("WHERE {0}.{1} IS NOT NULL ORDER BY {0}.{1} DESC", qualified, time)
                 : fmt::format("WHERE {0}.{1} IS NOT NULL AND {0}.{1} <= {2} ORDER BY {0}.{1} DESC",
                               qualified, time, TimestampLiteral(sql, bound));
  return SelectFirstRow(sql, select_list, qualified, condition);
}

// Each current table gets its own single-row statement.
void ContinuousNode::ReadCurrentData(orsel2_vector_object& result, const TagRefList& tags) {
  Run(kReadCurrentContext, [&](Operation& operation) {
    const bool use_local_time = configuration().Sql().use_local_time != 0;
    for (const auto& [table, refs] : GroupByTable(tags, Source::kCurrent)) {
      QuerySpec query;
      query.session = &operation.session();
      query.main_statement =
          CurrentValueStatement(table, SelectList(table, refs, Source::kCurrent), 0);
      ColumnPerTagPlacement placement(operation.logger(), ColumnPerTagPlacement::RowsOf(result),
                                      refs, 1, use_local_time);
      OrselODBCUtl::RetrieveVecData(operation.logger(), query, placement, operation.context());
    }
  });
}

// The initial statement supplies the value at or before `start`. The main statement supplies the
// later rows.
void ContinuousNode::ReadHistoricalData(ValueMatrix& result, const TagRefList& tags,
                                        std::int64_t start, std::int64_t step,
                                        std::uint32_t count) {
  Run(kReadHistoricalContext, [&](Operation& operation) {
    const SqlSettings& sql = configuration().Sql();
    const std::string time = QuoteIdentifier(sql, configuration().TimeField());
    std::vector<std::int64_t> sample_times(count);
    // Example: start 1000, step 60, count 3 gives sample times 1000, 1060 and 1120. The int64
    // widening keeps i * step from being computed in 32 bits.
    for (std::uint32_t i = 0; i < count; ++i) sample_times[i] = start + std::int64_t{i} * step;
    for (const auto& [table, refs] : GroupByTable(tags, Source::kHistory)) {
      const std::string qualified = QualifiedTableName(sql, table);
      QuerySpec query;
      query.session = &operation.session();
      const std::string select_list = SelectList(table, refs, Source::kHistory);
      query.initial_statement = CurrentValueStatement(table, select_list, start);
      // Open at the start, closed at the end of the series.
      const std::string every_row = fmt::format(
          "SELECT {0} FROM {4} WHERE {3}>{1} AND {3}<={2} ORDER BY {4}.{3} ASC{5}", select_list,
          TimestampLiteral(sql, start), TimestampLiteral(sql, start + std::int64_t{count} * step),
          time, qualified, sql.select_terminator);
      query.sample_times = sample_times;
      ColumnPerTagPlacement placement(operation.logger(), ColumnPerTagPlacement::RowsOf(result),
                                      refs, 1, sql.use_local_time != 0);
      // An empty string from SampledStatement means sampling is off or not possible, so every row
      // is read.
      query.main_statement =
          configuration().ServerSideSampling()
              ? SampledStatement(operation, table, select_list, start, step, count)
              : std::string();
      if (query.main_statement.empty()) {
        query.main_statement = every_row;
        OrselODBCUtl::RetrieveMatData(operation.logger(), query, placement, sql.use_local_time != 0,
                                      operation.context());
      } else {
        RetrieveSampled(operation, query, every_row, table, placement);
      }
    }
  });
}

// Returns an empty string whenever the read must fall back to every row; each reason is noted
// through NoteSampling.
std::string ContinuousNode::SampledStatement(Operation& operation, const std::string& table,
                                             const std::string& select_list, std::int64_t start,
                                             std::int64_t step, std::uint32_t count) const {
  // Step 0 or one sample: the main statement has no rows to thin out.
  if (step <= 0 || count < 2) return {};
  const SqlSettings& sql = configuration().Sql();
  Session& session = operation.session();
  const SamplingServer server = SamplingServerOf(session.DbmsName());
  if (server == SamplingServer::kUnknown) {
    NoteSampling(operation, SamplingNote::kUnknownServer,
                 fmt::format("ServerSideSampling is on, but the server \"{}\" is not one whose "
                             "time arithmetic Dalvex knows (PostgreSQL, SQLite, MariaDB or MySQL, "
                             "Microsoft SQL Server, Oracle, DB2): historical reads fetch every "
                             "row of the period.",
                             session.DbmsName()));
    return {};
  }
  // This is the last sample time, not the end of the every-row range. Example: start 0, step 10,
  // count 5 gives 40.
  const std::int64_t end = start + std::int64_t{count - 1} * step;
  // The server counts seconds between local wall-clock times; where the offset changes, they
  // are not the seconds between the sample times.
  if (sql.use_local_time != 0 && LocalOffsetChanges(start, end)) {
    NoteSampling(operation, SamplingNote::kLocalOffsetChange,
                 fmt::format("ServerSideSampling: the read from {} to {} spans a change of the "
                             "local time's offset from UTC, and the database keeps local times "
                             "(UseLocalTime 1), so the server cannot count the sample intervals. "
                             "Such reads fetch every row of the period.",
                             FormatLocalTime(start, kDateTimePattern),
                             FormatLocalTime(end, kDateTimePattern)));
    return {};
  }
  return SampledMainStatement(
      server,
      SampledQuery{select_list, QualifiedTableName(sql, table),
                   QuoteIdentifier(sql, configuration().TimeField()), TimestampLiteral(sql, start),
                   TimestampLiteral(sql, end), step, sql.select_terminator});
}

// On a DatabaseError other than a lost connection or a timeout, the same QuerySpec (initial
// statement and sample times included) is run again with the every-row statement. Exceptions of
// any other type pass on.
void ContinuousNode::RetrieveSampled(Operation& operation, QuerySpec& query,
                                     const std::string& every_row, const std::string& table,
                                     RowPlacement& placement) const {
  const bool use_local_time = configuration().Sql().use_local_time != 0;
  try {
    OrselODBCUtl::RetrieveMatData(operation.logger(), query, placement, use_local_time,
                                  operation.context());
    return;
  } catch (const DatabaseError& error) {
    // A lost connection or a timeout would only happen again, and slower.
    if (error.IsConnectionLost() || error.HasSqlState("HYT00") || error.HasSqlState("HYT01")) throw;
    const std::string message = fmt::format(
        "ServerSideSampling: the server refused the sampling statement for table {}: {}\nSuch "
        "reads fetch every row of the period.",
        table, error.what());
    NoteSampling(operation, SamplingNote::kRefused, message);
  }
  // The placement is reused, so the second retrieval writes into the same result rows.
  query.main_statement = every_row;
  OrselODBCUtl::RetrieveMatData(operation.logger(), query, placement, use_local_time,
                                operation.context());
}

void ContinuousNode::NoteSampling(Operation& operation, SamplingNote reason,
                                  const std::string& message) const {
  // exchange returns the earlier flag. Because the flag is atomic, only the first call per reason
  // on this node logs at Information, even when several threads reach it at the same time.
  const bool before = sampling_noted_[static_cast<std::size_t>(reason)].exchange(true);
  operation.Log(before ? kLogDebug : kLogInformation, message);
}

// values.elements.at throws std::out_of_range when a ref's position lies beyond the host's vector.
std::string ContinuousNode::InsertStatementText(const std::string& table, const TagRefList& tags,
                                                std::int64_t time,
                                                const orsel2_vector_object& values,
                                                bool backslash_escapes) const {
  const SqlSettings& sql = configuration().Sql();
  InsertStatement insert(sql, table, configuration().TimeField(), TimestampLiteral(sql, time),
                         backslash_escapes);
  for (const TagRef& ref : tags) {
    const ContinuousTag& tag = AsContinuous(ref);
    insert.Add(tag.Record().history_column, values.elements.at(ref.position), tag.Name());
  }
  return insert.Text();
}

// Tags that cannot be written are logged and left out, so the rest of the call is still written.
void ContinuousNode::WriteHistoricalData(const TagRefList& tags, std::int64_t time,
                                         const orsel2_vector_object& values) {
  RunWrite(kWriteHistoricalContext, [&](Operation& operation) {
    TagRefList written;
    for (const TagRef& ref : tags) {
      const WriteAccess access = AccessOf(*ref.tag);
      if (access == WriteAccess::kValue) {
        written.push_back(ref);
      } else if (access == WriteAccess::kKeyColumn) {
        // Naming the column twice would make the server refuse the row, or keep either value.
        operation.Log(kLogWarning,
                      fmt::format("Tag {} is the time column of table {}: the row gets the time "
                                  "of the write there, not the value given for the tag.",
                                  ref.tag->Name(), AsContinuous(ref).Record().history_table));
      } else {
        operation.Log(kLogWarning, fmt::format("Tag {} is not writeable: its value is not written.",
                                               ref.tag->Name()));
      }
    }
    // Each history table gets one INSERT committed in its own transaction. If a later table's
    // statement throws, the tables before it stay committed.
    for (const auto& [table, refs] : GroupByTable(written, Source::kHistory)) {
      Session& session = operation.session();
      const std::string statement =
          InsertStatementText(table, refs, time, values, session.BackslashEscapes());
      operation.Log(kLogDebug, fmt::format("Executing query: {}", statement));
      TransactionGuard transaction(session);
      session.ExecuteSQL(statement);
      transaction.Commit();
    }
  });
}

// Does not throw: a batch write to a continuous node only leaves a Debug line.
void ContinuousNode::WriteBatchData(const TagRefList&, std::string_view, std::int64_t,
                                    const orsel2_vector_object&) {
  Log(kLogDebug, "Continuous node cannot write batch data.", "ContinuousNode::WriteBatchData");
}

}  // namespace dalvex
