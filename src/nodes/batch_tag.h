// BatchTag: one column of a batch table, or the batches of one unit.
#pragma once

#include <string>
#include <utility>

#include "connection/tag.h"

namespace dalvex {

// An ordinary batch tag reads and writes the column of its name. A unit tag (a batch node in
// unit mode) has a unit value: it reads the batch identifiers of that unit's batches.
class BatchTag : public Tag {
 public:
  BatchTag(std::string name, Node& node, std::string unit_value)
      : Tag(std::move(name), node), unit_value_(std::move(unit_value)) {}

  const std::string& UnitValue() const { return unit_value_; }
  bool IsUnitTag() const { return !unit_value_.empty(); }

 private:
  const std::string unit_value_;
};

}  // namespace dalvex
