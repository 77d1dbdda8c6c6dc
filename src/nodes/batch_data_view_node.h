// BatchDataViewNode: a narrow view of recorded batch values (batch, tag name, value, time).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "config/node_definitions.h"
#include "connection/node.h"
#include "connection/server_sampling.h"

namespace dalvex {

class BatchDataViewSyntheticFilterTag;

// Real tags (one per distinct tag name), instance tags (the first, second, ... value of a real
// tag in a batch) and filter tags (per distinct combination of the filter columns' values: the
// latest batch recorded for it). Batch reads serve real and instance tags; current and
// historical reads serve filter tags; every other operation only logs.
class BatchDataViewNode : public Node {
 public:
  static constexpr int kMaxSyntheticBatchTags = 10;

  // Throws orsel_error for a definition without its columns or with a number of instance tags
  // out of range. Discovers the tags with a few queries.
  BatchDataViewNode(Connection& connection, const BatchDataViewDefinition& definition);

  void ReadCurrentData(orsel2_vector_object& result, const TagRefList& tags) override;
  void ReadHistoricalData(ValueMatrix& result, const TagRefList& tags,
                          const SampleGrid& grid) override;
  void ReadBatchData(orsel2_vector_object& result, const TagRefList& tags, std::string_view batch,
                     std::int64_t time) override;

 protected:
  std::string_view ClassName() const override { return "BatchDataViewNode"; }

 private:
  // The latest record of the filter tag's combination (at or before `bound` unless it is 0):
  // its batch identifier goes into `element`. False when nothing was found.
  bool GetLatestValueSQLStringForSyntheticFilterTag(Operation& operation,
                                                    const BatchDataViewSyntheticFilterTag& tag,
                                                    std::int64_t bound, OrselValue& element);

  const BatchDataViewDefinition definition_;
  mutable ServerSampling sampling_;
};

}  // namespace dalvex
