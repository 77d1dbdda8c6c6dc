// DiscreteTag: a tag of a discrete node, measured at irregular times of a batch; and the
// synthetic tags that give the batch's age at those times.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "connection/tag.h"

namespace dalvex {

class DiscreteBatchAgeTag;

class DiscreteTag : public Tag {
 public:
  using Tag::Tag;

  // The tag as a batch-age tag, or null.
  virtual const DiscreteBatchAgeTag* AsBatchAge() const { return nullptr; }
};

// The age of the batch at each measurement time, in the tag's unit (seconds, minutes, hours or
// days).
class DiscreteBatchAgeTag : public DiscreteTag {
 public:
  DiscreteBatchAgeTag(std::string name, Node& node, std::int64_t seconds_per_unit)
      : DiscreteTag(std::move(name), node), seconds_per_unit_(seconds_per_unit) {}

  const DiscreteBatchAgeTag* AsBatchAge() const override { return this; }

  // The age of a measurement at `time` in a batch counted from `origin`. Divided in double
  // precision: multiplying by a rounded float factor would give 180 s as 3.0000002 minutes.
  float Age(std::int64_t time, std::int64_t origin) const {
    return static_cast<float>(static_cast<double>(time - origin) /
                              static_cast<double>(seconds_per_unit_));
  }

 private:
  const std::int64_t seconds_per_unit_;
};

}  // namespace dalvex
