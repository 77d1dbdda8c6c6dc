// The synthetic tags of a batch data view: instances of a real tag, and filter combinations.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "connection/tag.h"

namespace dalvex {

// The k-th value (1 = first, in time order) recorded for a real tag of the same node in a batch.
class BatchDataViewSyntheticInstanceTag : public Tag {
 public:
  BatchDataViewSyntheticInstanceTag(std::string name, Node& node, const Tag& real_tag, int instance)
      : Tag(std::move(name), node), real_tag_(real_tag), instance_(instance) {}

  const Tag& RealTag() const { return real_tag_; }
  int Instance() const { return instance_; }

 private:
  const Tag& real_tag_;  // a tag of the same node, which outlives this one
  const int instance_;
};

// The identifier of the latest batch recorded for one combination of filter-column values.
class BatchDataViewSyntheticFilterTag : public Tag {
 public:
  // `conditions`: one "<quoted column>='<value>'" per filter column, ready for a WHERE clause.
  BatchDataViewSyntheticFilterTag(std::string name, Node& node, std::vector<std::string> conditions)
      : Tag(std::move(name), node), conditions_(std::move(conditions)) {}

  const std::vector<std::string>& Conditions() const { return conditions_; }

 private:
  const std::vector<std::string> conditions_;
};

}  // namespace dalvex
