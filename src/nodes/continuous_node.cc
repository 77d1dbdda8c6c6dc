/*
 * Reads and writes the time series of continuous tags, one statement per table that holds
 * requested tags. GroupByTable sorts the continuous TagRefs into a std::map keyed by table, so
 * tables are visited in ascending byte order and other tag classes are dropped. Reads build a
 * select list that puts the time field first, then place each statement's rows into the result
 * through a ColumnPerTagPlacement. A historical read also sends an initial statement for the value
 * that holds at the grid start. Writes pass through WrittenTags, which removes the time column and
 * tags that are not writeable, and then build InsertStatements one row at a time or, when
 * HistoryWrite is combining, many rows at once.
 */
#include "nodes/continuous_node.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "common/orsel_error.h"
#include "config/configuration.h"
#include "connection/column_per_tag_placement.h"
#include "connection/history_write.h"
#include "connection/insert_statement.h"
#include "connection/tag_builder.h"
#include "database/retrieval_query.h"
#include "database/sample_grid.h"
#include "database/sql_dialect.h"
#include "database/value_retrieval.h"
#include "nodes/continuous_tag.h"

namespace dalvex {
namespace {

// Context names handed to Run and Log, so that log entries name the operation they come from.
constexpr std::string_view kReadCurrentContext = "ContinuousNode::ReadCurrentData";
constexpr std::string_view kReadHistoricalContext = "ContinuousNode::ReadHistoricalData";
constexpr std::string_view kWriteHistoricalContext = "ContinuousNode::WriteHistoricalData";

// Throws orsel_error for a ref whose tag is not a ContinuousTag. The callers in this file pass
// refs that GroupByTable has already filtered, or refs whose access is kKeyColumn, so they only
// reach it with continuous tags.
const ContinuousTag& AsContinuous(const TagRef& ref) {
  const auto* tag = dynamic_cast<const ContinuousTag*>(ref.tag);
  if (tag == nullptr) throw orsel_error("Not a ContinuousTag.");
  return *tag;
}

}  // namespace

// Refs of other tag classes are skipped here, so their result rows stay untouched. Within a table
// the refs keep their request order. A current read groups history-only tags under their history
// table, because CurrentTable resolves to it for them.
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

// The length check comes first so std::equal never reads past the end of the time field name.
// Casting to unsigned char keeps std::tolower defined for bytes above 127. For example "TIME"
// matches "Time", but "Time2" does not.
bool ContinuousNode::IsTimeColumn(const ContinuousTag& tag) const {
  const std::string& column = tag.Record().history_column;
  const std::string& time = configuration().TimeField();
  return column.size() == time.size() &&
         std::equal(column.begin(), column.end(), time.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

// A tag that is not continuous or not writeable gives kNone. The time column gives kKeyColumn,
// which WrittenTags leaves out of inserts.
WriteAccess ContinuousNode::AccessOf(const Tag& tag) const {
  const auto* continuous = dynamic_cast<const ContinuousTag*>(&tag);
  if (continuous == nullptr || !continuous->IsWriteable()) return WriteAccess::kNone;
  return IsTimeColumn(*continuous) ? WriteAccess::kKeyColumn : WriteAccess::kValue;
}

// The time field is always column 0 and the tags follow from column 1 in ref order. A current read
// selects the process column, or the history column for a history-only tag.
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

// A bound of 0 means no upper limit. Rows with a NULL time are excluded, the order is newest
// first, and SelectFirstRow keeps one row. For example, bound = grid.start gives the row that
// holds at the start of the series.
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

// Each table gets one statement with no bound, so each tag receives the newest timed row of its
// current table.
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
      RetrieveVecData(operation.logger(), query, placement, operation.context());
    }
  });
}

void ContinuousNode::ReadHistoricalData(ValueMatrix& result, const TagRefList& tags,
                                        const SampleGrid& grid) {
  Run(kReadHistoricalContext, [&](Operation& operation) {
    const SqlSettings& sql = configuration().Sql();
    const std::string time = QuoteIdentifier(sql, configuration().TimeField());
    // The sample times are computed once and shared by every table's query.
    const std::vector<std::int64_t> sample_times = grid.Times();
    for (const auto& [table, refs] : GroupByTable(tags, Source::kHistory)) {
      const std::string qualified = QualifiedTableName(sql, table);
      QuerySpec query;
      query.session = &operation.session();
      const std::string select_list = SelectList(table, refs, Source::kHistory);
      query.initial_statement = CurrentValueStatement(table, select_list, grid.start);
      // Open at the start, closed at the end of the series.
      const std::string every_row =
          fmt::format("SELECT {0} FROM {4} WHERE {3}>{1} AND {3}<={2} ORDER BY {4}.{3} ASC{5}",
                      select_list, TimestampLiteral(sql, grid.start),
                      TimestampLiteral(sql, grid.End()), time, qualified, sql.select_terminator);
      // The query object is reused by retrieve, so the initial statement and sample times set here
      // go with whichever main statement gets run.
      query.sample_times = sample_times;
      ColumnPerTagPlacement placement(operation.logger(), ColumnPerTagPlacement::RowsOf(result),
                                      refs, 1, sql.use_local_time != 0);
      const auto retrieve = [&](const std::string& main_statement) {
        query.main_statement = main_statement;
        RetrieveMatData(operation.logger(), query, placement, sql.use_local_time != 0,
                        operation.context());
      };
      // Adapts Operation::Log to the callback type that ServerSampling expects.
      const ServerSampling::Log log = [&](std::int32_t level, const std::string& message) {
        operation.Log(level, message);
      };
      // The parts of a per-interval statement, taken from the same select list, table and time
      // column as every_row.
      SampledQuery rows;
      rows.select_list = select_list;
      rows.table = qualified;
      rows.time_column = time;
      rows.terminator = sql.select_terminator;
      sampling_.Read(configuration().ServerSideSampling(), operation.session(), sql, rows, grid,
                     every_row, table, retrieve, log);
    }
  });
}

// Values are picked by ref.position through at(), which throws std::out_of_range when values holds
// fewer elements than that position.
void ContinuousNode::AddRowValues(InsertStatement& insert, const TagRefList& tags,
                                  const orsel2_vector_object& values) {
  for (const TagRef& ref : tags) {
    const ContinuousTag& tag = AsContinuous(ref);
    insert.Add(tag.Record().history_column, values.elements.at(ref.position), tag.Name());
  }
}

// Each ref's fate follows AccessOf. A tag that is not continuous reports kNone, so it gets the
// "not writeable" warning as well.
TagRefList ContinuousNode::WrittenTags(const TagRefList& tags) const {
  TagRefList written;
  for (const TagRef& ref : tags) {
    const WriteAccess access = AccessOf(*ref.tag);
    if (access == WriteAccess::kValue) {
      written.push_back(ref);
    } else if (access == WriteAccess::kKeyColumn) {
      // Naming the column twice would make the server refuse the row, or keep either value.
      Log(kLogWarning,
          fmt::format("Tag {} is the time column of table {}: the row gets the time of the write "
                      "there, not the value given for the tag.",
                      ref.tag->Name(), AsContinuous(ref).Record().history_table),
          kWriteHistoricalContext);
    } else {
      Log(kLogWarning,
          fmt::format("Tag {} is not writeable: its value is not written.", ref.tag->Name()),
          kWriteHistoricalContext);
    }
  }
  return written;
}

void ContinuousNode::WriteHistoricalData(const TagRefList& tags, std::int64_t time,
                                         const orsel2_vector_object& values) {
  const HistoryRow row{time, &values};
  HistoryWrite(connection()).Run({{this, tags}}, HistoryRows(&row, 1));
}

void ContinuousNode::WriteHistoricalRows(const TagRefList& tags, HistoryRows rows,
                                         HistoryWrite& write) {
  // Grouping and filtering happen once per call, so each warning is logged once however many rows
  // follow.
  const TableGroups groups = GroupByTable(WrittenTags(tags), Source::kHistory);
  const SqlSettings& sql = configuration().Sql();
  const std::string& time_column = configuration().TimeField();
  // The row loop is outside the table loop, so every table receives row 1 before any table
  // receives row 2. Each statement is executed on its own.
  if (!write.Combining()) {
    for (const HistoryRow& row : rows) {
      for (const auto& [table, refs] : groups) {
        const bool backslash_escapes = write.session().BackslashEscapes();
        InsertStatement insert(sql, table, time_column, TimestampLiteral(sql, row.time),
                               backslash_escapes);
        AddRowValues(insert, refs, *row.values);
        write.Execute(*this, kWriteHistoricalContext, insert.Text());
      }
    }
    return;
  }
  // Each table's rows in as few statements as their length allows.
  for (const auto& [table, refs] : groups) {
    const bool backslash_escapes = write.session().BackslashEscapes();
    // Holds the statement being built. It is reset after each send so the next row starts a new
    // statement.
    std::optional<InsertStatement> insert;
    for (const HistoryRow& row : rows) {
      if (insert) {
        // Starts a further row of the same statement, keyed by this row's time.
        insert->AddRow(TimestampLiteral(sql, row.time));
      } else {
        insert.emplace(sql, table, time_column, TimestampLiteral(sql, row.time), backslash_escapes);
      }
      AddRowValues(*insert, refs, *row.values);
      // The size is checked after the row is added, so a statement can pass kStatementBytes by one
      // row, and a single large row is still sent on its own.
      if (insert->Size() >= HistoryWrite::kStatementBytes) {
        write.Execute(*this, kWriteHistoricalContext, insert->Text());
        insert.reset();
      }
    }
    // Sends whatever is left over. When rows is empty no statement was ever created, so nothing is
    // sent.
    if (insert) write.Execute(*this, kWriteHistoricalContext, insert->Text());
  }
}

// Only logs at debug level; no batch data is written.
void ContinuousNode::WriteBatchData(const TagRefList&, std::string_view, std::int64_t,
                                    const orsel2_vector_object&) {
  Log(kLogDebug, "Continuous node cannot write batch data.", "ContinuousNode::WriteBatchData");
}

}  // namespace dalvex
