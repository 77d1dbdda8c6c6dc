/*
 * Builds a node over one batch view. The constructor checks the definition, lists the real tag
 * names with SELECT DISTINCT, adds numbered instance tags for each real tag, and adds one filter
 * tag for each distinct combination of the filter columns. Current and historical reads serve only
 * filter tags. Both look up the latest batch identifier at or before a time, and historical reads
 * also walk the changes in the period through LatestBatchPlacement, passed to server-side
 * sampling. ReadBatchData collects the values recorded for one batch and gives each real tag its
 * last value and each instance tag its k-th.
 */
#include "nodes/batch_data_view_node.h"

#include <fmt/format.h>

#include <map>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

#include "common/orsel_error.h"
#include "config/configuration.h"
#include "connection/split_at_bars.h"
#include "database/field_readers.h"
#include "database/result_set.h"
#include "database/row_walker.h"
#include "database/sample_grid.h"
#include "database/sql_dialect.h"
#include "database/value_retrieval.h"
#include "nodes/batch_data_view_tags.h"

namespace dalvex {
namespace {

constexpr std::string_view kConstructorContext = "BatchDataViewNode::BatchDataViewNode";
// Passed to Query as the context of a failed query's log entry, since this method runs inside the
// Run of whichever read calls it.
constexpr std::string_view kLatestValueContext =
    "BatchDataViewNode::GetLatestValueSQLStringForSyntheticFilterTag";

// The batch identifier of each row (column 1), as text, at the sample its time (column 0) falls
// on.
class LatestBatchPlacement final : public RowPlacement {
 public:
  LatestBatchPlacement(ValueMatrix& rows, std::size_t position)
      : rows_(rows), position_(position) {}
  // Column 0 is the time and column 1 the batch identifier, in the order both the every_row
  // statement and the sampled select list use.
  std::size_t ColumnsNeeded() const override { return 2; }
  // When the view records a change in the period, the series is one of texts: the time points
  // before the first change hold the batch current at the start, or the empty text when there
  // was none. Without a change, each point repeats what the start found, whatever it was.
  void Begin(ResultSet& result) override {
    if (result.IsEOF()) return;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      OrselValue& element = rows_.at(i)->elements.at(position_);
      // Only elements that are not yet text are replaced, so a batch identifier already read into
      // a row, such as the start's in row 0, is kept.
      if (!std::holds_alternative<std::string>(element)) element = std::string();
    }
  }
  void Place(ResultSet& result, std::size_t sample) override {
    // The batch identifier is read as text whatever its column type.
    rows_.at(sample)->elements.at(position_) = ReadFieldText(result, 1);
  }
  void Hold(std::size_t from, std::size_t to) override {
    // Copies the value at sample from into sample to, so a batch stays current over samples that
    // saw no change.
    rows_.at(to)->elements.at(position_) = rows_.at(from)->elements.at(position_);
  }

 private:
  ValueMatrix& rows_;
  std::size_t position_;
};

}  // namespace

BatchDataViewNode::BatchDataViewNode(Connection& connection,
                                     const BatchDataViewDefinition& definition)
    : Node(connection, definition.view_name), definition_(definition) {
  Run(kConstructorContext, [&](Operation& operation) {
    const BatchDataViewDefinition& d = definition_;
    Require(d.batch_id_column, "BatchIDColumn must be set.");
    Require(d.tag_name_column, "TagNameColumn must be set.");
    Require(d.value_column, "ValueColumn must be set.");
    // For example, -1 becomes 4294967295, which is greater than the maximum.
    const int instances = d.num_synthetic_batch_tags;
    // Taken as unsigned, so that a negative number is out of range too.
    if (static_cast<std::uint32_t>(instances) > kMaxSyntheticBatchTags) {
      throw orsel_error(
          fmt::format("NumSyntheticBatchTags must be between 0 and {}", kMaxSyntheticBatchTags));
    }
    // Instance tags count values in time order, which ReadBatchData can only sort by with a time
    // column.
    if (instances >= 1 && d.time_column.empty())
      throw orsel_error("TimeColumn must be set to when NumSyntheticBatchTags is greater than 0.");

    const SqlSettings& sql = configuration().Sql();
    const std::string table = QualifiedTableName(sql, d.view_name);
    Session& session = operation.session();
    operation.Log(kLogInformation, fmt::format("Enumerating tags in node {}", Name()));
    const std::string tag_query =
        fmt::format("SELECT DISTINCT {} FROM {}{}", QuoteIdentifier(sql, d.tag_name_column), table,
                    sql.select_terminator);
    ResultSet rows(session);
    operation.Query(rows, tag_query, "Unable to execute query: {}",
                    Operation::WithoutResult::kFail);
    if (instances < 1) {
      operation.Log(kLogDebug, "No synthetic batch data tags will be added.");
    } else {
      operation.Log(
          kLogInformation,
          fmt::format("{} synthetic batch data tags will be added per real tag.", instances));
    }
    std::vector<const Tag*> real_tags;
    for (; !rows.IsEOF(); rows.MoveNext()) {
      // The pointer is taken before the unique_ptr moves into AddTag; moving a unique_ptr leaves
      // the object at the same address.
      auto tag = std::make_unique<Tag>(ReadFieldText(rows, 0), *this);
      real_tags.push_back(tag.get());
      AddTag(std::move(tag));
    }
    rows.Close();

    std::size_t instance_tags = 0;
    // The names of the tags so far (real, then instance), byte for byte: an instance name is
    // looked up once per try, not compared with every tag.
    std::unordered_set<std::string> taken;
    // The set is filled only when instances will be named, since without them nothing looks it up.
    if (instances >= 1) {
      // One slot for each real name plus one for each instance name: 10 real tags with 2 instances
      // each reserve 30.
      taken.reserve(real_tags.size() * (static_cast<std::size_t>(instances) + 1));
      for (const Tag* real : real_tags) taken.insert(real->Name());
    }
    for (const Tag* real : real_tags) {
      for (int k = 1; k <= instances; ++k) {
        // Real tags Temp and Temp_1 with one instance each give Temp__1 and Temp_1_1.
        std::string underscores = "_";
        std::string name = fmt::format("{}{}{}", real->Name(), underscores, k);
        // Instance names made so far are also in taken, so a later name steps past them too.
        while (taken.contains(name)) {
          underscores += '_';
          name = fmt::format("{}{}{}", real->Name(), underscores, k);
        }
        taken.insert(name);
        AddTag(
            std::make_unique<BatchDataViewSyntheticInstanceTag>(std::move(name), *this, *real, k));
        ++instance_tags;
      }
    }

    std::vector<std::string> filter_columns;
    for (std::string_view column : SplitAtBars(d.filter_columns))
      if (!column.empty()) filter_columns.emplace_back(column);
    std::size_t filter_tags = 0;
    if (!filter_columns.empty()) {
      // Filter tags are read at times: without a time column every such read fails.
      if (d.time_column.empty()) {
        operation.Log(kLogWarning,
                      fmt::format("View {} has filter columns but no TimeColumn: current and "
                                  "historical reads of its filter tags will fail. Set TimeColumn "
                                  "to the column that holds the time of each record.",
                                  d.view_name));
      }
      std::string select;
      for (const std::string& column : filter_columns)
        select += (select.empty() ? "" : ",") + QuoteIdentifier(sql, column);
      const std::string filter_query =
          fmt::format("SELECT DISTINCT {} FROM {}{}", select, table, sql.select_terminator);
      ResultSet combinations(session);
      operation.Query(combinations, filter_query, "Unable to execute query: {}",
                      Operation::WithoutResult::kFail);
      for (; !combinations.IsEOF(); combinations.MoveNext()) {
        // The tag is named after the batch column followed by each value: BatchID with the values
        // A and 7 gives BatchID_A_7.
        std::string name = d.batch_id_column;
        std::vector<std::string> conditions;
        for (std::size_t i = 0; i < filter_columns.size(); ++i) {
          // A NULL value reads as the empty text, and is compared as one.
          const std::string value = ReadFieldText(combinations, static_cast<std::uint16_t>(i));
          name += "_" + value;
          // Each value is compared as a text literal, escaped according to whether the session
          // treats backslashes as escapes.
          conditions.push_back(fmt::format("{}={}", QuoteIdentifier(sql, filter_columns[i]),
                                           SqlTextLiteral(value, session.BackslashEscapes())));
        }
        AddTag(std::make_unique<BatchDataViewSyntheticFilterTag>(std::move(name), *this,
                                                                 std::move(conditions)));
        ++filter_tags;
      }
    }
    operation.Log(kLogInformation, fmt::format("Found {} tags, {} synthetic tags, {} filter tags.",
                                               real_tags.size(), instance_tags, filter_tags));
  });
}

// Selects the row with the latest non-NULL time among the rows matching the tag's conditions, at
// or before bound, or with no upper limit when bound is 0. SelectFirstRow limits the select to
// that one row in the dialect's way. The row's batch identifier goes into element. The method
// returns false, leaving element as it was, when the query fails (the failure is logged) or no row
// matches.
bool BatchDataViewNode::GetLatestValueSQLStringForSyntheticFilterTag(
    Operation& operation, const BatchDataViewSyntheticFilterTag& tag, std::int64_t bound,
    OrselValue& element) {
  const SqlSettings& sql = configuration().Sql();
  const std::string table = QualifiedTableName(sql, definition_.view_name);
  const std::string time = QuoteIdentifier(sql, definition_.time_column);
  std::string condition = "WHERE";
  for (std::size_t i = 0; i < tag.Conditions().size(); ++i)
    condition += fmt::format("{} {}", i == 0 ? "" : " AND", tag.Conditions()[i]);
  condition += bound == 0 ? fmt::format(" AND {0} IS NOT NULL ORDER BY {1}.{0} DESC", time, table)
                          : fmt::format(" AND {0} IS NOT NULL AND {0} <= {1} ORDER BY {2}.{0} DESC",
                                        time, TimestampLiteral(sql, bound), table);
  const std::string statement = SelectFirstRow(
      sql, fmt::format("{}, {}", time, QuoteIdentifier(sql, definition_.batch_id_column)), table,
      condition);
  ResultSet rows(operation.session());
  if (!operation.Query(rows, statement, "Unable to execute query: {}",
                       Operation::WithoutResult::kLogError, kLatestValueContext))
    return false;
  if (rows.IsEOF()) return false;
  // A vector with one element lets UpdateVectorFromField convert column 1 by its type, with local
  // time when the settings ask for it.
  orsel2_vector_object value{{OrselValue{}}};
  UpdateVectorFromField(operation.logger(), rows, 1, value, 0, sql.use_local_time != 0);
  element = std::move(value.elements[0]);
  return true;
}

void BatchDataViewNode::ReadCurrentData(orsel2_vector_object& result, const TagRefList& tags) {
  Run("BatchDataViewNode::ReadCurrentData", [&](Operation& operation) {
    for (const TagRef& ref : tags) {
      const auto* tag = dynamic_cast<const BatchDataViewSyntheticFilterTag*>(ref.tag);
      // Real and instance tags have no current value here and are skipped, leaving their elements
      // as they were.
      if (tag == nullptr) continue;
      GetLatestValueSQLStringForSyntheticFilterTag(operation, *tag, 0,
                                                   result.elements.at(ref.position));
    }
  });
}

void BatchDataViewNode::ReadHistoricalData(ValueMatrix& result, const TagRefList& tags,
                                           const SampleGrid& grid) {
  Run("BatchDataViewNode::ReadHistoricalData", [&](Operation& operation) {
    const SqlSettings& sql = configuration().Sql();
    const std::string table = QualifiedTableName(sql, definition_.view_name);
    const std::string time = QuoteIdentifier(sql, definition_.time_column);
    // The sample times are computed once and shared by every filter tag.
    const std::vector<std::int64_t> sample_times = grid.Times();
    for (const TagRef& ref : tags) {
      const auto* tag = dynamic_cast<const BatchDataViewSyntheticFilterTag*>(ref.tag);
      if (tag == nullptr) continue;
      // Row 0: the batch current at the start (a start of 0 asks for the latest overall).
      GetLatestValueSQLStringForSyntheticFilterTag(operation, *tag, grid.start,
                                                   result.at(0)->elements.at(ref.position));
      // A single sample is the start itself, already filled above, so no change query is needed.
      if (grid.count < 2) continue;
      std::string conditions;
      for (const std::string& condition : tag->Conditions())
        conditions += fmt::format("{}{}", conditions.empty() ? "" : " AND ", condition);
      const std::string batch_id = QuoteIdentifier(sql, definition_.batch_id_column);
      // Rows strictly after the start and up to the end, in ascending time. The start is excluded
      // because row 0 already holds the batch current then.
      const std::string every_row = fmt::format(
          "SELECT {0}, {1} FROM {2} WHERE {0}>{3} AND {0}<={4}{5} ORDER BY {2}.{0} ASC{6}", time,
          batch_id, table, TimestampLiteral(sql, grid.start), TimestampLiteral(sql, grid.End()),
          conditions.empty() ? "" : " AND " + conditions, sql.select_terminator);
      // Runs one statement and places its rows into this tag's column of result through
      // LatestBatchPlacement.
      const auto walk = [&](const std::string& statement) {
        ResultSet rows(operation.session());
        operation.Query(rows, statement, "Could not execute query: {}",
                        Operation::WithoutResult::kFail);
        LatestBatchPlacement placement(result, static_cast<std::size_t>(ref.position));
        WalkRows(rows, sample_times, 1, placement, sql.use_local_time != 0);
      };
      const ServerSampling::Log log = [&](std::int32_t level, const std::string& message) {
        operation.Log(level, message);
      };
      // The change query described in parts, passed to sampling_.Read together with every_row and
      // walk.
      SampledQuery changes;
      changes.select_list = fmt::format("{0}.{1}, {0}.{2}", table, time, batch_id);
      changes.table = table;
      changes.time_column = time;
      changes.filter = conditions;
      changes.terminator = sql.select_terminator;
      sampling_.Read(configuration().ServerSideSampling(), operation.session(), sql, changes, grid,
                     every_row, definition_.view_name, walk, log);
    }
  });
}

void BatchDataViewNode::ReadBatchData(orsel2_vector_object& result, const TagRefList& tags,
                                      std::string_view batch, std::int64_t) {
  // The batch name is checked before Run, outside the operation.
  CheckBatchName(batch, "ReadBatchData");
  Run("BatchDataViewNode::ReadBatchData", [&](Operation& operation) {
    const SqlSettings& sql = configuration().Sql();
    const std::string table = QualifiedTableName(sql, definition_.view_name);
    Session& session = operation.session();
    std::string statement = fmt::format("SELECT {}, {} FROM {} WHERE {} = {}",
                                        QuoteIdentifier(sql, definition_.tag_name_column),
                                        QuoteIdentifier(sql, definition_.value_column), table,
                                        QuoteIdentifier(sql, definition_.batch_id_column),
                                        SqlTextLiteral(batch, session.BackslashEscapes()));
    // Instances count in time order.
    if (definition_.num_synthetic_batch_tags > 0) {
      statement +=
          fmt::format(" ORDER BY {}.{} ASC", table, QuoteIdentifier(sql, definition_.time_column));
    }
    statement += sql.select_terminator;
    ResultSet rows(session);
    operation.Query(rows, statement, "Unable to execute query: {}",
                    Operation::WithoutResult::kFail);
    // Every value recorded in the batch, per tag name, in row order.
    std::map<std::string, std::vector<OrselValue>, std::less<>> recorded;
    for (; !rows.IsEOF(); rows.MoveNext()) {
      std::string name = ReadFieldText(rows, 0);
      orsel2_vector_object value{{OrselValue{}}};
      UpdateVectorFromField(operation.logger(), rows, 1, value, 0, sql.use_local_time != 0);
      recorded[std::move(name)].push_back(std::move(value.elements[0]));
    }
    for (const TagRef& ref : tags) {
      if (ref.tag == nullptr) continue;
      const auto* instance = dynamic_cast<const BatchDataViewSyntheticInstanceTag*>(ref.tag);
      // An instance tag reads the values recorded under its real tag's name.
      const std::string& name = instance != nullptr ? instance->RealTag().Name() : ref.tag->Name();
      const auto found = recorded.find(name);
      if (found == recorded.end() || found->second.empty()) continue;
      const std::vector<OrselValue>& values = found->second;
      // The k-th value, or the last when there are fewer; real tags take the last.
      const std::size_t k =
          instance != nullptr
              ? std::min<std::size_t>(static_cast<std::size_t>(instance->Instance()), values.size())
              : values.size();
      result.elements.at(ref.position) = values[k - 1];
    }
  });
}

}  // namespace dalvex
