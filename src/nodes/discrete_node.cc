/*
 * Builds the tags of a discrete node and answers discrete reads over a batch's measurement rows.
 * The constructor checks the definition's required fields and adds the four batch-age tags. It
 * then adds one DiscreteTag per distinct tag name in the lookup view, or in the data view when no
 * lookup view is set. ReadDiscreteData fetches the batch's rows ordered by time and name and turns
 * them into one element per distinct time in every requested row.
 */
#include "nodes/discrete_node.h"

#include <fmt/format.h>

#include <array>
#include <limits>
#include <map>
#include <vector>

#include "common/orsel_error.h"
#include "config/configuration.h"
#include "database/field_readers.h"
#include "database/result_set.h"
#include "database/sql_dialect.h"
#include "nodes/discrete_tag.h"

namespace dalvex {
namespace {

struct BatchAge {
  const char* name;
  std::int64_t seconds_per_unit;
};
// Each batch-age tag divides the elapsed seconds by this factor. For example, 5400 s gives 90 in
// "(m)" and 1.5 in "(h)".
constexpr std::array<BatchAge, 4> kBatchAges{{
    {"$BatchAge(s)", 1},
    {"$BatchAge(m)", 60},
    {"$BatchAge(h)", 3600},
    {"$BatchAge(d)", 86400},
}};

}  // namespace

DiscreteNode::DiscreteNode(Connection& connection, const DiscreteNodeDefinition& definition)
    : Node(connection, definition.node_name.empty() ? definition.view_name : definition.node_name),
      definition_(definition) {
  Run("DiscreteNode::DiscreteNode", [&](Operation& operation) {
    const DiscreteNodeDefinition& d = definition_;
    Require(d.batch_id_field, "BatchIDField must be set.");
    Require(d.time_field, "TimeField must be set.");
    Require(d.tag_name_field, "TagNameField must be set.");
    Require(d.value_field, "ValueField must be set.");
    // The age tags are added before the query, so they come ahead of every tag found in the view.
    for (const BatchAge& age : kBatchAges)
      AddTag(std::make_unique<DiscreteBatchAgeTag>(age.name, *this, age.seconds_per_unit));

    const SqlSettings& sql = configuration().Sql();
    const std::string statement = fmt::format(
        "SELECT DISTINCT {} FROM {}{}", QuoteIdentifier(sql, d.tag_name_field),
        QualifiedTableName(sql, d.tag_lookup_view.empty() ? d.view_name : d.tag_lookup_view),
        sql.select_terminator);
    ResultSet rows(operation.session());
    operation.Query(rows, statement, "Unable to execute query: {}",
                    Operation::WithoutResult::kFail);
    std::size_t found = 0;
    for (; !rows.IsEOF(); rows.MoveNext()) {
      AddTag(std::make_unique<DiscreteTag>(ReadFieldText(rows, 0), *this));
      ++found;
    }
    operation.Log(kLogInformation, fmt::format("Found {} tags.", found));
  });
}

void DiscreteNode::ReadDiscreteData(ValueMatrix& result, const TagRefList& tags,
                                    std::string_view batch, std::int64_t time) {
  CheckBatchName(batch, "ReadDiscreteData");
  Run("DiscreteNode::ReadDiscreteData", [&](Operation& operation) {
    const DiscreteNodeDefinition& d = definition_;
    const SqlSettings& sql = configuration().Sql();
    const bool use_local_time = sql.use_local_time != 0;
    Session& session = operation.session();
    const std::string time_column = QuoteIdentifier(sql, d.time_field);
    const std::string name_column = QuoteIdentifier(sql, d.tag_name_field);
    // The batch goes in as a text literal escaped for the session's backslash handling. Sorting by
    // time first puts all rows of one time together, which the grouping below depends on.
    const std::string statement =
        fmt::format("SELECT {0}, {1}, {2} FROM {3} WHERE {4}={5} ORDER BY {0} ASC, {1} ASC{6}",
                    time_column, name_column, QuoteIdentifier(sql, d.value_field),
                    QualifiedTableName(sql, d.view_name), QuoteIdentifier(sql, d.batch_id_field),
                    SqlTextLiteral(batch, session.BackslashEscapes()), sql.select_terminator);
    ResultSet rows(session);
    operation.Query(rows, statement, "Unable to execute query: {}",
                    Operation::WithoutResult::kFail);

    // Measured tags by name. A batch-age tag takes no measurement: a data row that carries its
    // name must not overwrite the computed age.
    std::map<std::string, std::vector<std::size_t>, std::less<>> measured;
    // A name requested at several positions collects all of them, so one data row fills each
    // position.
    for (const TagRef& ref : tags) {
      const auto* tag = dynamic_cast<const DiscreteTag*>(ref.tag);
      if (tag != nullptr && tag->AsBatchAge() == nullptr)
        measured[tag->Name()].push_back(static_cast<std::size_t>(ref.position));
    }
    // Starting at the smallest int64 lets the first row open a time point.
    std::int64_t previous = std::numeric_limits<std::int64_t>::min();
    for (; !rows.IsEOF(); rows.MoveNext()) {
      const std::int64_t t = ReadFieldTime(rows, 0, use_local_time);
      // For example, rows (10, A), (10, B), (20, A) give each requested row two elements. For B
      // the second element stays null.
      if (t != previous) {
        // A new time point: every requested row grows by one element.
        previous = t;
        for (const TagRef& ref : tags) {
          const auto* tag = dynamic_cast<const DiscreteTag*>(ref.tag);
          const DiscreteBatchAgeTag* age = tag != nullptr ? tag->AsBatchAge() : nullptr;
          std::vector<OrselValue>& row = result.at(ref.position)->elements;
          if (age != nullptr) {
            row.emplace_back(age->Age(t, time));
          } else {
            row.emplace_back();
          }
        }
      }
      // Rows for names nobody requested only count toward the time points.
      const auto found = measured.find(ReadFieldText(rows, 1));
      if (found == measured.end()) continue;
      const float value = ReadFieldFloat(rows, 2);
      // Only the element of the current time is written, so a later row with the same time and
      // name overwrites an earlier one.
      for (const std::size_t position : found->second) result.at(position)->elements.back() = value;
    }
  });
}

}  // namespace dalvex
