// ColumnPerTagPlacement: rows that hold one column per tag, into one result row per sample.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/values.h"
#include "connection/tag_ref.h"
#include "database/result_set.h"
#include "database/row_walker.h"
#include "logging/ilogger.h"

namespace dalvex {

// The value of the k-th TagRef is column leading_columns + k of each database row and goes to
// the TagRef's position of the result row of the sample: numbers become floats, texts and
// date-times texts, NULL a null (UpdateVectorFromField); bound numbers are read
// straight from their block buffers, since this loop touches every field of a long read.
class ColumnPerTagPlacement final : public RowPlacement {
 public:
  // `rows` holds one result row per sample; raises orsel_error when a position lies outside a
  // row. The rows and the logger must outlive the placement.
  ColumnPerTagPlacement(ILogger& logger, std::vector<orsel2_vector_object*> rows,
                        const TagRefList& tags, std::uint16_t leading_columns, bool use_local_time);

  // Every row of a matrix, or a single row.
  static std::vector<orsel2_vector_object*> RowsOf(ValueMatrix& matrix);
  static std::vector<orsel2_vector_object*> RowsOf(orsel2_vector_object& row) { return {&row}; }

  std::size_t ColumnsNeeded() const override { return leading_columns_ + positions_.size(); }
  void Begin(ResultSet& result) override;
  void Place(ResultSet& result, std::size_t sample) override;
  void Hold(std::size_t from, std::size_t to) override;

 private:
  ILogger& logger_;
  std::vector<orsel2_vector_object*> rows_;
  std::vector<std::size_t> positions_;
  std::uint16_t leading_columns_;
  bool use_local_time_;
  // Per tag, its bound number column in the current result, if it is one.
  std::vector<std::optional<ResultSet::NumberColumn>> numbers_;
};

}  // namespace dalvex
