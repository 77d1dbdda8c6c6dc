/*
 * Places per-tag database columns into the result rows of samples. The constructor checks every
 * tag position against every row and keeps the positions in tag order. Begin records which of the
 * current result's columns are bound as numbers. Place copies one database row into a sample's
 * row, and Hold copies a sample's tag values to another sample. Place indexes numbers_ by tag, so
 * Begin must run for each result first.
 */
#include "connection/column_per_tag_placement.h"

#include <fmt/format.h>

#include "common/orsel_error.h"
#include "database/value_retrieval.h"

namespace dalvex {

ColumnPerTagPlacement::ColumnPerTagPlacement(ILogger& logger,
                                             std::vector<orsel2_vector_object*> rows,
                                             const TagRefList& tags, std::uint16_t leading_columns,
                                             bool use_local_time)
    : logger_(logger),
      rows_(std::move(rows)),
      leading_columns_(leading_columns),
      use_local_time_(use_local_time) {
  positions_.reserve(tags.size());
  for (const TagRef& tag : tags) {
    for (const orsel2_vector_object* row : rows_) {
      // Each position is tested against every row, e.g. position 5 in a 4-element row raises
      // "vector index 5 is out of range (4)".
      if (tag.position >= row->elements.size()) {
        throw orsel_error(
            fmt::format("ColumnPerTagPlacement: vector index {} is out of range ({}).",
                        tag.position, row->elements.size()));
      }
    }
    // positions_[k] belongs to the k-th tag and so to database column leading_columns_ + k.
    positions_.push_back(static_cast<std::size_t>(tag.position));
  }
}

std::vector<orsel2_vector_object*> ColumnPerTagPlacement::RowsOf(ValueMatrix& matrix) {
  std::vector<orsel2_vector_object*> rows;
  rows.reserve(matrix.size());
  // The pointers refer into the matrix, so it must outlive the placement.
  for (const auto& row : matrix) rows.push_back(row.get());
  return rows;
}

void ColumnPerTagPlacement::Begin(ResultSet& result) {
  numbers_.clear();
  for (std::size_t k = 0; k < positions_.size(); ++k) {
    // E.g. with two leading columns, the third tag (k = 2) reads column 4.
    numbers_.push_back(result.BoundNumberColumn(static_cast<std::uint16_t>(leading_columns_ + k)));
  }
}

void ColumnPerTagPlacement::Place(ResultSet& result, std::size_t sample) {
  if (sample >= rows_.size()) {
    throw orsel_error(fmt::format("ColumnPerTagPlacement: sample {} is out of range ({}).", sample,
                                  rows_.size()));
  }
  orsel2_vector_object& row = *rows_[sample];
  const std::size_t block_row = result.BlockRow();
  for (std::size_t k = 0; k < positions_.size(); ++k) {
    // A bound number column is read straight from the block buffer at the current block row.
    if (numbers_[k]) {
      OrselValue& target = row.elements[positions_[k]];
      float number;
      // Any answer other than a number, such as a NULL, leaves a null in the element.
      if (numbers_[k]->Read(block_row, number) == ResultSet::NumberField::kNumber) {
        target = number;
      } else {
        target = std::monostate{};
      }
      continue;
    }
    // A column not bound as a number goes through the general field conversion.
    UpdateVectorFromField(logger_, result, static_cast<std::uint16_t>(leading_columns_ + k), row,
                          positions_[k], use_local_time_);
  }
}

void ColumnPerTagPlacement::Hold(std::size_t from, std::size_t to) {
  // at() throws std::out_of_range for a sample index outside the rows. Only the tag positions are
  // copied; the target's other elements stay as they were.
  const orsel2_vector_object& source = *rows_.at(from);
  orsel2_vector_object& target = *rows_.at(to);
  for (const std::size_t position : positions_)
    target.elements[position] = source.elements[position];
}

}  // namespace dalvex
