// BatchNode: a table with one row per batch (identifier, start, stop and attributes).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "connection/node.h"

namespace dalvex {

class BatchTag;

// Every further column of the table is a tag. A batch is running while its stop is NULL, and
// active at t when it started at or before t and has not stopped before t. The node works in
// one of three modes, fixed at construction: plain (no filter column), filtered (every
// statement adds FilterColumn = FilterValue) and unit (filter column without a value: the
// column becomes one unit tag "BatchID_Unit_<unit>" per distinct value, which reads the batch
// identifiers of its unit).
class BatchNode : public Node {
 public:
  // Throws orsel_error when a batch column is missing, or a filter value comes without its
  // column. Discovers the tags from the column catalog.
  BatchNode(Connection& connection, std::string name, std::string_view view_name,
            std::string_view batch_id_column, std::string_view start_time_column,
            std::string_view stop_time_column, std::string_view filter_column,
            std::string_view filter_value);

  // Each tag's value in the running batch with the latest start, as text.
  void ReadCurrentData(orsel2_vector_object& result, const TagRefList& tags) override;
  // Each tag's value, as text, in the batch that holds at each time point.
  void ReadHistoricalData(ValueMatrix& result, const TagRefList& tags,
                          const SampleGrid& grid) override;
  // Each tag's value in the earliest-starting row of the named batch (in unit mode, the one
  // active at `time`); a unit tag gives the batch's identifier when the batch is its unit's.
  void ReadBatchData(orsel2_vector_object& result, const TagRefList& tags, std::string_view batch,
                     std::int64_t time) override;
  // "<name>\0<start>\0<stop>" for every batch that overlaps [from, to]; stop -1 while running.
  void GetActiveBatches(std::unique_ptr<orsel2_vector_object>& batches, std::int64_t from,
                        std::int64_t to) override;
  void GetBatchTimes(std::string_view batch, std::int64_t time, std::int64_t& start,
                     std::int64_t& stop) override;
  void WriteHistoricalData(const TagRefList& tags, std::int64_t time,
                           const orsel2_vector_object& values) override;
  // One row for the batch with the values of its ordinary tags; unit tags are skipped, and
  // without an ordinary tag nothing is sent.
  void WriteBatchData(const TagRefList& tags, std::string_view batch, std::int64_t time,
                      const orsel2_vector_object& values) override;
  WriteAccess AccessOf(const Tag& tag) const override;

 protected:
  std::string_view ClassName() const override { return "BatchNode"; }

 private:
  enum class Mode { kPlain, kFiltered, kUnit };

  // Appends the unit tags of the filter column's distinct values; returns their number.
  std::size_t AddBatchTagsPerUnit(Operation& operation);
  // The column a tag's values come from: its own, or the batch identifier for a unit tag.
  const std::string& ValueColumn(const BatchTag& tag) const;
  // "<quoted column>='<value>'", the value quoted for the session's server.
  std::string Equals(std::string_view column, std::string_view value, Session& session) const;
  // The equality conditions every statement about `tag` adds: its unit (a unit tag), then the
  // filter (filtered mode). `tag` may be null.
  std::vector<std::string> Conditions(const BatchTag* tag, Session& session) const;

  // The tags of one read by what they select: each distinct column of the ordinary tags, and
  // each distinct unit, once, with the positions that take its values.
  struct CombinedTags {
    std::vector<std::string> columns;
    std::vector<std::vector<std::size_t>> column_positions;
    std::vector<const BatchTag*> units;  // the first tag of each unit
    std::vector<std::vector<std::size_t>> unit_positions;
  };
  static CombinedTags Combine(const TagRefList& tags);
  // One branch "SELECT <n>,<select> FROM <table> WHERE <unit n's conditions> AND <where>" per
  // unit n (from 0), joined by " UNION ALL ", then " ORDER BY <order>" and the terminator: each
  // unit's rows as a statement of its own would give them, told apart by column 0, in one.
  std::string UnitBranches(const std::vector<const BatchTag*>& units, std::string_view select,
                           std::string_view where, std::string_view order, Session& session) const;
  // The reads with "CombineStatements" 1: one statement for the ordinary tags and one for the
  // unit tags, whatever their number; the current read of the ordinary tags asks for its first
  // row only. The values are those of the statements per tag.
  void ReadCurrentCombined(Operation& operation, orsel2_vector_object& result,
                           const TagRefList& tags) const;
  void ReadHistoricalCombined(Operation& operation, ValueMatrix& result, const TagRefList& tags,
                              const SampleGrid& grid) const;

  const std::string view_name_;
  const std::string batch_id_column_;
  const std::string start_time_column_;
  const std::string stop_time_column_;
  const std::string filter_column_;
  const std::string filter_value_;
  const Mode mode_;
};

}  // namespace dalvex
