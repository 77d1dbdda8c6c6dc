/*
 * Serves batch records from one database view, where each row is a batch with an identifier, a
 * start time, a stop time (NULL while it runs) and value columns. The constructor picks one of
 * three modes from the filter settings and turns the view's columns into tags: one per ordinary
 * column, plus, in unit mode, one per distinct filter value. Every read builds SQL text from the
 * `Conditions` of the mode and tag and runs inside `Run`, which supplies the operation and
 * session. With `CombineStatements` set, current and historical reads group tags through
 * `Combine`, so each column or unit is queried once and its value fans out to every requested
 * position. Batch writes insert one row keyed by the batch name.
 */
#include "nodes/batch_node.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <vector>

#include "common/orsel_error.h"
#include "config/configuration.h"
#include "connection/column_per_tag_placement.h"
#include "connection/insert_statement.h"
#include "connection/table_columns.h"
#include "connection/tag_builder.h"
#include "database/field_readers.h"
#include "database/result_set.h"
#include "database/row_walker.h"
#include "database/sample_grid.h"
#include "database/sql_dialect.h"
#include "database/value_retrieval.h"
#include "nodes/batch_tag.h"
#include "platform/lenient_text.h"

namespace dalvex {
namespace {

// Context names handed to `Run`, `RunWrite` or `Query`, so log entries and errors name the
// operation that raised them.
constexpr std::string_view kConstructorContext = "BatchNode::BatchNode";
constexpr std::string_view kUnitContext = "BatchNode::AddBatchTagsPerUnit";
constexpr std::string_view kReadCurrentContext = "BatchNode::ReadCurrentData";
constexpr std::string_view kReadHistoricalContext = "BatchNode::ReadHistoricalData";
constexpr std::string_view kReadBatchContext = "BatchNode::ReadBatchData";
constexpr std::string_view kActiveBatchesContext = "BatchNode::GetActiveBatches";
constexpr std::string_view kBatchTimesContext = "BatchNode::GetBatchTimes";
constexpr std::string_view kWriteBatchContext = "BatchNode::WriteBatchData";

// The batch tags among `tags`, in order; others are skipped.
std::vector<std::pair<const BatchTag*, TagRef>> BatchTags(const TagRefList& tags) {
  // Tags of other classes are skipped here, so read and write paths built on this ignore them;
  // `ReadBatchData` instead throws for them.
  std::vector<std::pair<const BatchTag*, TagRef>> found;
  for (const TagRef& ref : tags) {
    if (const auto* tag = dynamic_cast<const BatchTag*>(ref.tag)) found.emplace_back(tag, ref);
  }
  return found;
}

}  // namespace

BatchNode::BatchNode(Connection& connection, std::string name, std::string_view view_name,
                     std::string_view batch_id_column, std::string_view start_time_column,
                     std::string_view stop_time_column, std::string_view filter_column,
                     std::string_view filter_value)
    : Node(connection, std::move(name)),
      view_name_(view_name),
      batch_id_column_(batch_id_column),
      start_time_column_(start_time_column),
      stop_time_column_(stop_time_column),
      filter_column_(filter_column),
      filter_value_(filter_value),
      mode_(filter_column.empty()  ? Mode::kPlain
            : filter_value.empty() ? Mode::kUnit
                                   : Mode::kFiltered) {
  // Missing required columns throw before the view is inspected; a failure to list the view's
  // columns logs an error and leaves the node with no tags.
  Run(kConstructorContext, [&](Operation& operation) {
    Require(batch_id_column_, "BatchIDColumn must be set.");
    Require(start_time_column_, "StartTimeColumn must be set.");
    Require(stop_time_column_, "StopTimeColumn must be set.");
    if (filter_column_.empty() && !filter_value_.empty())
      throw orsel_error("FilterColumn must be set when using FilterValue.");

    Session& session = operation.session();
    operation.Log(kLogInformation, "Fetching tags with CRecordset::forwardOnly");
    const std::optional<std::vector<std::string>> columns =
        TableColumns(session, view_name_, configuration().Sql().db_schema);
    if (!columns) {
      operation.Log(kLogError, fmt::format("CColumns::Open failed for table {}", view_name_));
      return;
    }
    std::size_t ordinary = 0;
    std::size_t units = 0;
    for (const std::string& column : *columns) {
      // In unit mode the filter column gives no ordinary tag; it is replaced by one synthetic tag
      // per distinct value found in it.
      if (mode_ == Mode::kUnit && EqualsIgnoringCase(column, filter_column_)) {
        units += AddBatchTagsPerUnit(operation);
        continue;
      }
      // Columns reported unusable for this view are logged and skipped, so they never become tags.
      if (const std::optional<std::string> unusable =
              UnusableColumn(configuration().Sql(), view_name_, column)) {
        operation.Log(kLogError, *unusable);
        continue;
      }
      // An ordinary tag carries an empty unit value, which is what sets it apart from a unit tag.
      AddTag(std::make_unique<BatchTag>(column, *this, ""));
      ++ordinary;
    }
    operation.Log(kLogInformation,
                  fmt::format("Found {} tags, {} synthetic batch tags.", ordinary, units));
  });
}

// Adds one tag per distinct non-empty value of the filter column and returns how many it added; a
// failed query logs and adds none.
std::size_t BatchNode::AddBatchTagsPerUnit(Operation& operation) {
  const SqlSettings& sql = configuration().Sql();
  const std::string statement =
      fmt::format("SELECT DISTINCT {} FROM {}{}", QuoteIdentifier(sql, filter_column_),
                  QualifiedTableName(sql, view_name_), sql.select_terminator);
  ResultSet rows(operation.session());
  if (!operation.Query(rows, statement, "Unable to execute query: {}",
                       Operation::WithoutResult::kLogError, kUnitContext))
    return 0;
  std::vector<std::string> units;
  for (; !rows.IsEOF(); rows.MoveNext()) {
    std::string unit = ReadFieldText(rows, 0);
    if (!unit.empty()) units.push_back(std::move(unit));
  }
  // In a fixed order, whatever order the database lists distinct values in.
  std::sort(units.begin(), units.end());
  for (std::string& unit : units) {
    // Example: a filter value "L2" gives a tag named "BatchID_Unit_L2" whose unit value is "L2".
    AddTag(
        std::make_unique<BatchTag>(fmt::format("BatchID_Unit_{}", unit), *this, std::move(unit)));
  }
  return units.size();
}

// A unit tag reports the batch identifier, so it reads the identifier column; an ordinary tag
// reads the column it is named after.
const std::string& BatchNode::ValueColumn(const BatchTag& tag) const {
  return tag.IsUnitTag() ? batch_id_column_ : tag.Name();
}

// Builds `<quoted column>=<text literal>`, escaping backslashes only when the session says the
// database treats them as escapes.
std::string BatchNode::Equals(std::string_view column, std::string_view value,
                              Session& session) const {
  return fmt::format("{}={}", QuoteIdentifier(configuration().Sql(), column),
                     SqlTextLiteral(value, session.BackslashEscapes()));
}

// Collects the row restrictions: the tag's own unit when it is a unit tag, and the fixed filter
// value in filtered mode. Example: in filtered mode with value "L1" and a null tag this gives one
// condition on the filter column; in plain mode, or in unit mode with a null tag, it gives none.
std::vector<std::string> BatchNode::Conditions(const BatchTag* tag, Session& session) const {
  std::vector<std::string> conditions;
  if (tag != nullptr && tag->IsUnitTag())
    conditions.push_back(Equals(filter_column_, tag->UnitValue(), session));
  if (mode_ == Mode::kFiltered)
    conditions.push_back(Equals(filter_column_, filter_value_, session));
  return conditions;
}

// Issues one query per batch tag; a failed query logs and leaves that tag's element unchanged.
void BatchNode::ReadCurrentData(orsel2_vector_object& result, const TagRefList& tags) {
  Run(kReadCurrentContext, [&](Operation& operation) {
    if (configuration().CombineStatements()) return ReadCurrentCombined(operation, result, tags);
    const SqlSettings& sql = configuration().Sql();
    const std::string table = QualifiedTableName(sql, view_name_);
    const std::string start = QuoteIdentifier(sql, start_time_column_);
    for (const auto& [tag, ref] : BatchTags(tags)) {
      Session& session = operation.session();
      // Only running batches qualify, since their stop time is NULL; sorting by start descending
      // puts the latest one first, and only that row is read.
      std::string statement = fmt::format("SELECT {},{} FROM {} WHERE {} IS NULL ", start,
                                          QuoteIdentifier(sql, ValueColumn(*tag)), table,
                                          QuoteIdentifier(sql, stop_time_column_));
      for (const std::string& condition : Conditions(tag, session))
        statement += fmt::format("AND {} ", condition);
      statement += fmt::format("ORDER BY {}.{} DESC{}", table, start, sql.select_terminator);
      ResultSet rows(session);
      if (!operation.Query(rows, statement, "Unable to execute query: {}",
                           Operation::WithoutResult::kLogError))
        continue;
      // The running batch with the latest start; its value as text, whatever the column holds.
      if (!rows.IsEOF()) result.elements.at(ref.position) = ReadFieldText(rows, 1);
    }
  });
}

// For each batch tag, reads the batches overlapping the grid's range and gives each sample time
// the value of the batch found for it.
void BatchNode::ReadHistoricalData(ValueMatrix& result, const TagRefList& tags,
                                   const SampleGrid& grid) {
  Run(kReadHistoricalContext, [&](Operation& operation) {
    if (configuration().CombineStatements())
      return ReadHistoricalCombined(operation, result, tags, grid);
    const SqlSettings& sql = configuration().Sql();
    const bool use_local_time = sql.use_local_time != 0;
    const std::string table = QualifiedTableName(sql, view_name_);
    const std::string start_column = QuoteIdentifier(sql, start_time_column_);
    const std::string stop_column = QuoteIdentifier(sql, stop_time_column_);
    const std::int64_t end = grid.End();
    const std::vector<std::int64_t> sample_times = grid.Times();
    for (const auto& [tag, ref] : BatchTags(tags)) {
      Session& session = operation.session();
      std::string statement =
          fmt::format("SELECT {},{},{} FROM {} WHERE ", start_column, stop_column,
                      QuoteIdentifier(sql, ValueColumn(*tag)), table);
      for (const std::string& condition : Conditions(tag, session))
        statement += fmt::format("{} AND ", condition);
      // The batches that overlap the closed range from start to end, earliest start first.
      statement += fmt::format("{0}<={3} AND (({2} IS NULL) OR {2}>={1}) ORDER BY {5}.{0} ASC{4}",
                               start_column, TimestampLiteral(sql, grid.start), stop_column,
                               TimestampLiteral(sql, end), sql.select_terminator, table);
      ResultSet rows(session);
      // Unlike the current read, the outcome of this query is not checked here; the `kFail` mode
      // governs what happens when it fails.
      operation.Query(rows, statement, "Could not execute query: {}",
                      Operation::WithoutResult::kFail);
      std::vector<TimeInterval> batches;
      std::vector<std::string> values;
      for (; !rows.IsEOF(); rows.MoveNext()) {
        // Times and values are filled in step, so index `batch` in the callback addresses both.
        batches.push_back(
            {ReadFieldTime(rows, 0, use_local_time), ReadFieldTime(rows, 1, use_local_time)});
        values.push_back(ReadFieldText(rows, 2));
      }
      rows.Close();
      const std::size_t position = static_cast<std::size_t>(ref.position);
      WalkIntervals(batches, sample_times, [&](std::size_t sample, std::size_t batch) {
        // A NULL or empty value leaves a gap.
        if (!values[batch].empty()) result.at(sample)->elements.at(position) = values[batch];
      });
    }
  });
}

// Groups the batch tags so each distinct column and each distinct unit is read once, keeping every
// position that asked for it. Example: ordinary tags A, B, A at positions 0, 1, 2 give columns [A,
// B] with positions [[0, 2], [1]]. The map keys view the tags' own strings, so the tags must
// outlive the maps.
BatchNode::CombinedTags BatchNode::Combine(const TagRefList& tags) {
  CombinedTags combined;
  std::map<std::string_view, std::size_t> columns;
  std::map<std::string_view, std::size_t> units;
  for (const auto& [tag, ref] : BatchTags(tags)) {
    const auto position = static_cast<std::size_t>(ref.position);
    if (tag->IsUnitTag()) {
      const auto [found, added] = units.emplace(tag->UnitValue(), combined.units.size());
      if (added) {
        combined.units.push_back(tag);
        combined.unit_positions.emplace_back();
      }
      combined.unit_positions[found->second].push_back(position);
    } else {
      const auto [found, added] = columns.emplace(tag->Name(), combined.columns.size());
      if (added) {
        combined.columns.push_back(tag->Name());
        combined.column_positions.emplace_back();
      }
      combined.column_positions[found->second].push_back(position);
    }
  }
  return combined;
}

// Joins one SELECT per unit with UNION ALL; each branch starts with its index `n` as a literal
// column, which lets rows of the union be traced back to their unit. Each branch puts the unit's
// conditions ahead of `where`, each followed by AND, so `where` must hold at least one condition.
// Example for two units: `SELECT 0,<select> FROM t WHERE f='A' AND <where> UNION ALL SELECT 1,...
// ORDER BY <order>` plus the terminator.
std::string BatchNode::UnitBranches(const std::vector<const BatchTag*>& units,
                                    std::string_view select, std::string_view where,
                                    std::string_view order, Session& session) const {
  const SqlSettings& sql = configuration().Sql();
  const std::string table = QualifiedTableName(sql, view_name_);
  std::string statement;
  for (std::size_t n = 0; n < units.size(); ++n) {
    if (n > 0) statement += " UNION ALL ";
    statement += fmt::format("SELECT {},{} FROM {} WHERE ", n, select, table);
    for (const std::string& condition : Conditions(units[n], session))
      statement += fmt::format("{} AND ", condition);
    statement += where;
  }
  // A union is ordered by result column, not by a column of its tables.
  return statement + fmt::format(" ORDER BY {}{}", order, sql.select_terminator);
}

void BatchNode::ReadCurrentCombined(Operation& operation, orsel2_vector_object& result,
                                    const TagRefList& tags) const {
  const SqlSettings& sql = configuration().Sql();
  const std::string table = QualifiedTableName(sql, view_name_);
  const std::string start = QuoteIdentifier(sql, start_time_column_);
  const std::string stop = QuoteIdentifier(sql, stop_time_column_);
  const CombinedTags combined = Combine(tags);
  Session& session = operation.session();
  // `SelectFirstRow` fetches one row only; the tail orders it so that row is the latest-starting
  // running batch.
  if (!combined.columns.empty()) {
    // Every ordinary tag reads the same row: the running batch with the latest start.
    TagBuilder builder(sql, view_name_);
    for (const std::string& column : combined.columns) builder.AppendTag(column);
    std::string tail = fmt::format("WHERE {} IS NULL", stop);
    for (const std::string& condition : Conditions(nullptr, session))
      tail += fmt::format(" AND {}", condition);
    tail += fmt::format(" ORDER BY {}.{} DESC", table, start);
    ResultSet rows(session);
    if (operation.Query(rows, SelectFirstRow(sql, builder.SelectList(), table, tail),
                        "Unable to execute query: {}", Operation::WithoutResult::kLogError) &&
        !rows.IsEOF()) {
      // The builder added the columns in `combined.columns` order, so result field `c` belongs to
      // column `c`.
      for (std::size_t c = 0; c < combined.columns.size(); ++c) {
        const std::string value = ReadFieldText(rows, static_cast<std::uint16_t>(c));
        for (const std::size_t position : combined.column_positions[c])
          result.elements.at(position) = value;
      }
    }
  }
  if (!combined.units.empty()) {
    // Each unit's running batch with the latest start: the first row of its branch.
    const std::string statement = UnitBranches(
        combined.units, fmt::format("{},{}", start, QuoteIdentifier(sql, batch_id_column_)),
        fmt::format("{} IS NULL", stop), "2 DESC", session);
    ResultSet rows(session);
    if (!operation.Query(rows, statement, "Unable to execute query: {}",
                         Operation::WithoutResult::kLogError))
      return;
    // Because of that order, the first row seen for a branch is its unit's latest running batch;
    // later rows of the same branch are ignored, and reading stops once every unit has its row.
    std::vector<bool> found(combined.units.size(), false);
    std::size_t missing = found.size();
    for (; missing > 0 && !rows.IsEOF(); rows.MoveNext()) {
      const std::int32_t number = ReadFieldInt(rows, 0);
      const auto unit = static_cast<std::size_t>(number);
      // An index outside the unit list is skipped rather than trusted.
      if (number < 0 || unit >= found.size() || found[unit]) continue;
      found[unit] = true;
      --missing;
      // Field 2 is the batch identifier, after the index and the start time.
      const std::string value = ReadFieldText(rows, 2);
      for (const std::size_t position : combined.unit_positions[unit])
        result.elements.at(position) = value;
    }
  }
}

// Same overlap rule and sample placement as `ReadHistoricalData`, but ordinary columns share one
// statement and units share one UNION statement.
void BatchNode::ReadHistoricalCombined(Operation& operation, ValueMatrix& result,
                                       const TagRefList& tags, const SampleGrid& grid) const {
  const SqlSettings& sql = configuration().Sql();
  const bool use_local_time = sql.use_local_time != 0;
  const std::string table = QualifiedTableName(sql, view_name_);
  const std::string start = QuoteIdentifier(sql, start_time_column_);
  const std::string stop = QuoteIdentifier(sql, stop_time_column_);
  const std::vector<std::int64_t> sample_times = grid.Times();
  // The batches that overlap the closed range from start to end.
  const std::string overlap =
      fmt::format("{0}<={3} AND (({2} IS NULL) OR {2}>={1})", start,
                  TimestampLiteral(sql, grid.start), stop, TimestampLiteral(sql, grid.End()));
  const CombinedTags combined = Combine(tags);
  Session& session = operation.session();
  // The batches read for one statement, earliest start first, with the values of each.
  struct Batches {
    std::vector<TimeInterval> times;
    std::vector<std::vector<std::string>> values;  // per batch, per value column
  };
  // Each value of the batch that holds at a time point goes to `positions` in that row; a NULL
  // or empty value leaves a gap.
  const auto place = [&](const Batches& batches, std::size_t value,
                         const std::vector<std::size_t>& positions) {
    // `value` selects which value column of each batch row is placed; unit batches carry a single
    // value, so they use 0.
    WalkIntervals(batches.times, sample_times, [&](std::size_t sample, std::size_t batch) {
      const std::string& text = batches.values[batch][value];
      if (text.empty()) return;
      for (const std::size_t position : positions) result.at(sample)->elements.at(position) = text;
    });
  };
  if (!combined.columns.empty()) {
    TagBuilder builder(sql, view_name_);
    // Start and stop come first, so the value columns begin at field 2.
    builder.AppendTag(start_time_column_);
    builder.AppendTag(stop_time_column_);
    for (const std::string& column : combined.columns) builder.AppendTag(column);
    std::string statement = fmt::format("SELECT {} FROM {} WHERE ", builder.SelectList(), table);
    for (const std::string& condition : Conditions(nullptr, session))
      statement += fmt::format("{} AND ", condition);
    statement +=
        fmt::format("{} ORDER BY {}.{} ASC{}", overlap, table, start, sql.select_terminator);
    ResultSet rows(session);
    // The outcome is not checked here; `kFail` governs failure, as in the per-tag historical read.
    operation.Query(rows, statement, "Could not execute query: {}",
                    Operation::WithoutResult::kFail);
    Batches batches;
    for (; !rows.IsEOF(); rows.MoveNext()) {
      batches.times.push_back(
          {ReadFieldTime(rows, 0, use_local_time), ReadFieldTime(rows, 1, use_local_time)});
      std::vector<std::string>& values = batches.values.emplace_back();
      for (std::size_t c = 0; c < combined.columns.size(); ++c)
        values.push_back(ReadFieldText(rows, static_cast<std::uint16_t>(2 + c)));
    }
    rows.Close();
    for (std::size_t c = 0; c < combined.columns.size(); ++c)
      place(batches, c, combined.column_positions[c]);
  }
  if (!combined.units.empty()) {
    // Fields are the branch index, start, stop and identifier; "2 ASC" orders the whole union by
    // start, so each unit's rows arrive earliest first, as `place` needs.
    const std::string statement =
        UnitBranches(combined.units,
                     fmt::format("{},{},{}", start, stop, QuoteIdentifier(sql, batch_id_column_)),
                     overlap, "2 ASC", session);
    ResultSet rows(session);
    operation.Query(rows, statement, "Could not execute query: {}",
                    Operation::WithoutResult::kFail);
    // Rows are split by branch index, so each unit's batches are walked on their own and never
    // mask another unit's batches.
    std::vector<Batches> per_unit(combined.units.size());
    for (; !rows.IsEOF(); rows.MoveNext()) {
      const std::int32_t number = ReadFieldInt(rows, 0);
      if (number < 0 || static_cast<std::size_t>(number) >= per_unit.size()) continue;
      Batches& batches = per_unit[static_cast<std::size_t>(number)];
      batches.times.push_back(
          {ReadFieldTime(rows, 1, use_local_time), ReadFieldTime(rows, 2, use_local_time)});
      batches.values.push_back({ReadFieldText(rows, 3)});
    }
    rows.Close();
    for (std::size_t n = 0; n < per_unit.size(); ++n)
      place(per_unit[n], 0, combined.unit_positions[n]);
  }
}

// Reads the values of one named batch; the batch name is checked before any query runs.
void BatchNode::ReadBatchData(orsel2_vector_object& result, const TagRefList& tags,
                              std::string_view batch, std::int64_t time) {
  CheckBatchName(batch, "ReadBatchData");
  Run(kReadBatchContext, [&](Operation& operation) {
    const SqlSettings& sql = configuration().Sql();
    const std::string table = QualifiedTableName(sql, view_name_);
    const std::string start = QuoteIdentifier(sql, start_time_column_);
    const std::string stop = QuoteIdentifier(sql, stop_time_column_);
    TagRefList ordinary;
    TagRefList unit_tags;
    for (const TagRef& ref : tags) {
      // Here a tag of another class is an error, not skipped.
      const auto* tag = dynamic_cast<const BatchTag*>(ref.tag);
      if (tag == nullptr) throw orsel_error("Not a BatchTag.");
      (tag->IsUnitTag() ? unit_tags : ordinary).push_back(ref);
    }
    Session& session = operation.session();
    // The named batch; in unit mode, of the batches with that name (one per unit), the one
    // active at the reference time. The earliest-starting match is read.
    const auto condition = [&](const std::vector<std::string>& extra) {
      std::string text = fmt::format("WHERE {}", Equals(batch_id_column_, batch, session));
      for (const std::string& condition : extra) text += fmt::format(" AND {}", condition);
      if (mode_ == Mode::kUnit) {
        text += fmt::format(" AND {0}<={1} AND ({2}>={1} OR {2} IS NULL)", start,
                            TimestampLiteral(sql, time), stop);
      }
      return text + fmt::format(" ORDER BY {}.{} ASC", table, start);
    };
    const auto retrieve = [&](const std::string& statement, const TagRefList& refs,
                              std::uint16_t leading_columns) {
      QuerySpec query;
      query.session = &session;
      query.main_statement = statement;
      ColumnPerTagPlacement placement(operation.logger(), ColumnPerTagPlacement::RowsOf(result),
                                      refs, leading_columns, sql.use_local_time != 0);
      RetrieveVecData(operation.logger(), query, placement, operation.context());
    };
    if (!ordinary.empty()) {
      TagBuilder builder(sql, view_name_);
      builder.AppendTag(start_time_column_);
      for (const TagRef& ref : ordinary) builder.AppendTag(ref.tag->Name());
      // The first matching row after the ascending start order is read, so the earliest-starting
      // match wins.
      retrieve(
          SelectFirstRow(sql, builder.SelectList(), table, condition(Conditions(nullptr, session))),
          ordinary, 1);
    }
    // A unit tag gives the batch's identifier when the batch belongs to its unit.
    for (const TagRef& ref : unit_tags) {
      const auto& tag = static_cast<const BatchTag&>(*ref.tag);
      retrieve(
          SelectFirstRow(sql, fmt::format("{}.{}", table, QuoteIdentifier(sql, batch_id_column_)),
                         table, condition(Conditions(&tag, session))),
          {ref}, 0);
    }
  });
}

// Lists the batches overlapping from `from` to `to`. The output is replaced before the query runs,
// so a failed query leaves an empty list.
void BatchNode::GetActiveBatches(std::unique_ptr<orsel2_vector_object>& batches, std::int64_t from,
                                 std::int64_t to) {
  batches = std::make_unique<orsel2_vector_object>();
  Run(kActiveBatchesContext, [&](Operation& operation) {
    const SqlSettings& sql = configuration().Sql();
    const bool use_local_time = sql.use_local_time != 0;
    const std::string start = QuoteIdentifier(sql, start_time_column_);
    const std::string stop = QuoteIdentifier(sql, stop_time_column_);
    Session& session = operation.session();
    std::string statement =
        fmt::format("SELECT {},{},{} FROM {} WHERE ", start, stop,
                    QuoteIdentifier(sql, batch_id_column_), QualifiedTableName(sql, view_name_));
    // Unit mode lists the batches of every unit.
    for (const std::string& condition : Conditions(nullptr, session))
      statement += fmt::format("{} AND ", condition);
    // Same overlap rule as the historical reads: started by `to`, and still running or stopped at
    // or after `from`. No ORDER BY is added, so rows come in the database's order.
    statement += fmt::format("{0} <= {1} AND (({2} IS NULL) OR ({2} >= {3})){4}", start,
                             TimestampLiteral(sql, to), stop, TimestampLiteral(sql, from),
                             sql.select_terminator);
    ResultSet rows(session);
    if (!operation.Query(rows, statement, "Unable to execute query: {}",
                         Operation::WithoutResult::kLogError))
      return;
    for (; !rows.IsEOF(); rows.MoveNext()) {
      const std::int64_t batch_start = ReadFieldTime(rows, 0, use_local_time);
      const std::int64_t batch_stop = ReadFieldTime(rows, 1, use_local_time);
      // Each entry packs identifier, start and stop separated by NUL characters. Example: batch
      // "B7" from 1000 to 2000 gives "B7", NUL, "1000", NUL, "2000".
      std::string entry = ReadFieldText(rows, 2);
      entry += '\0';
      entry += std::to_string(batch_start);
      entry += '\0';
      entry += std::to_string(batch_stop);
      batches->elements.emplace_back(std::move(entry));
    }
  });
}

// The second argument is ignored; `start` and `stop` stay as passed when the query fails or finds
// no batch.
void BatchNode::GetBatchTimes(std::string_view batch, std::int64_t, std::int64_t& start,
                              std::int64_t& stop) {
  CheckBatchName(batch, "GetBatchTimes");
  Run(kBatchTimesContext, [&](Operation& operation) {
    const SqlSettings& sql = configuration().Sql();
    Session& session = operation.session();
    std::string statement =
        fmt::format("SELECT {},{} FROM {} WHERE {}", QuoteIdentifier(sql, start_time_column_),
                    QuoteIdentifier(sql, stop_time_column_), QualifiedTableName(sql, view_name_),
                    Equals(batch_id_column_, batch, session));
    for (const std::string& condition : Conditions(nullptr, session))
      statement += fmt::format(" AND {}", condition);
    statement += sql.select_terminator;
    ResultSet rows(session);
    if (!operation.Query(rows, statement, "Unable to execute query: {}",
                         Operation::WithoutResult::kLogError))
      return;
    // Only the first matching row is read; no order is set.
    if (rows.IsEOF()) return;
    start = ReadFieldTime(rows, 0, sql.use_local_time != 0);
    stop = ReadFieldTime(rows, 1, sql.use_local_time != 0);
  });
}

// Only logs an error; no data is written.
void BatchNode::WriteHistoricalData(const TagRefList&, std::int64_t, const orsel2_vector_object&) {
  Log(kLogError, "Write historical data not implemented for batch nodes",
      "BatchNode::WriteHistoricalData");
}

// Non-batch tags and unit tags cannot be written. The identifier column is reported as the key
// column, and every other batch tag as a plain value.
WriteAccess BatchNode::AccessOf(const Tag& tag) const {
  const auto* batch_tag = dynamic_cast<const BatchTag*>(&tag);
  if (batch_tag == nullptr || batch_tag->IsUnitTag()) return WriteAccess::kNone;
  return batch_tag->Name() == batch_id_column_ ? WriteAccess::kKeyColumn : WriteAccess::kValue;
}

// Builds one INSERT row keyed by the batch name and adds a column for each writable tag's value at
// its position.
void BatchNode::WriteBatchData(const TagRefList& tags, std::string_view batch, std::int64_t,
                               const orsel2_vector_object& values) {
  CheckBatchName(batch, "WriteBatchData");
  RunWrite(kWriteBatchContext, [&](Operation& operation) {
    const auto batch_tags = BatchTags(tags);
    if (batch_tags.empty()) return;
    Session& session = operation.session();
    // The batch name is passed in as an escaped literal for the identifier column, so every
    // inserted row carries it.
    InsertStatement insert(configuration().Sql(), view_name_, batch_id_column_,
                           SqlTextLiteral(batch, session.BackslashEscapes()),
                           session.BackslashEscapes());
    for (const auto& [tag, ref] : batch_tags) {
      // A unit tag names no column of its own.
      if (tag->IsUnitTag()) continue;
      // Writing the identifier column as a value would clash with the key the insert already sets,
      // so that tag is skipped with a warning.
      if (tag->Name() == batch_id_column_) {
        operation.Log(kLogWarning,
                      fmt::format("Tag {} is the batch identifier column: the row gets the batch "
                                  "name {} there, not the value given for the tag.",
                                  tag->Name(), batch));
        continue;
      }
      insert.Add(tag->Name(), values.elements.at(ref.position), tag->Name());
    }
    // Nothing to write but the identifier: an empty row would only add a batch without data.
    if (!insert.HasValues()) return;
    const std::string statement = insert.Text();
    operation.Log(kLogDebug, fmt::format("Executing query: {}", statement));
    // The statement is executed directly; nothing is read back.
    session.ExecuteSQL(statement);
  });
}

}  // namespace dalvex
