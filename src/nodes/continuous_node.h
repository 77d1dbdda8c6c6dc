// ContinuousNode: reads and writes of time series, for both ways of finding the tags.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "connection/node.h"
#include "connection/server_sampling.h"

namespace dalvex {

class ContinuousTag;
class InsertStatement;

// Each operation sends one statement per table that holds requested tags, tables in ascending
// byte order. TagRefs of other tag classes are left out and keep their null results.
class ContinuousNode : public Node {
 public:
  using Node::Node;

  // The latest row with a time, per table.
  void ReadCurrentData(orsel2_vector_object& result, const TagRefList& tags) override;
  // The last row at or before start, then every row up to start + count * step, last value
  // held from sample time to sample time. With "ServerSideSampling" the database returns only
  // the last row of each sample interval instead, which gives the same values.
  void ReadHistoricalData(ValueMatrix& result, const TagRefList& tags,
                          const SampleGrid& grid) override;
  // One INSERT per history table of writeable tags. A tag that is not writeable, or that is the
  // table's time column (which the INSERT fills with `time`), is skipped with a Warning entry.
  // Tables written before a failing one stay committed.
  void WriteHistoricalData(const TagRefList& tags, std::int64_t time,
                           const orsel2_vector_object& values) override;
  // As WriteHistoricalData for each row, the Warnings once per call. With
  // HistoryWrite::Combining, one INSERT of all the rows per table instead, or a few when their
  // text grows past HistoryWrite::kStatementBytes.
  void WriteHistoricalRows(const TagRefList& tags, HistoryRows rows, HistoryWrite& write) override;
  WriteAccess AccessOf(const Tag& tag) const override;
  void WriteBatchData(const TagRefList& tags, std::string_view batch, std::int64_t time,
                      const orsel2_vector_object& values) override;

 protected:
  std::string_view ClassName() const override { return "ContinuousNode"; }

 private:
  enum class Source { kCurrent, kHistory };
  using TableGroups = std::map<std::string, TagRefList>;

  // The continuous TagRefs by the table they are read from (or, for writes, written to).
  static TableGroups GroupByTable(const TagRefList& tags, Source source);
  // True when the history column of `tag` is the time column: names compare without regard to
  // case, as most servers compare unquoted names.
  bool IsTimeColumn(const ContinuousTag& tag) const;
  // The latest row of `table` with a time, at or before `bound` unless it is 0, selecting
  // `select_list`.
  std::string CurrentValueStatement(const std::string& table, const std::string& select_list,
                                    std::int64_t bound) const;
  std::string SelectList(const std::string& table, const TagRefList& tags, Source source) const;
  // The TagRefs of `tags` whose values a write stores; a Warning names each one left out.
  TagRefList WrittenTags(const TagRefList& tags) const;
  // One row's values of `tags`, all of one table, in order.
  static void AddRowValues(InsertStatement& insert, const TagRefList& tags,
                           const orsel2_vector_object& values);

  mutable ServerSampling sampling_;
};

}  // namespace dalvex
