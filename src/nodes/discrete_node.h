// DiscreteNode: measurements taken at irregular times during a batch (batch, time, tag, value).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "config/node_definitions.h"
#include "connection/node.h"

namespace dalvex {

// Four batch-age tags ("$BatchAge(s)", "(m)", "(h)", "(d)") first, then one tag per distinct
// tag name of the view (or of the lookup view). Only discrete reads do work: per requested tag
// one value per distinct measurement time of the batch; every other operation only logs.
class DiscreteNode : public Node {
 public:
  // Throws orsel_error for a definition without its fields; named by NodeName, or by the view
  // when that is empty.
  DiscreteNode(Connection& connection, const DiscreteNodeDefinition& definition);

  // Every requested row grows by one element per distinct time among the batch's rows: the
  // tag's value measured then (the last row of that time wins; NULL gives 0), null where it was
  // not measured, and for a batch-age tag the time since `time` in its unit.
  void ReadDiscreteData(ValueMatrix& result, const TagRefList& tags, std::string_view batch,
                        std::int64_t time) override;

 protected:
  std::string_view ClassName() const override { return "DiscreteNode"; }

 private:
  const DiscreteNodeDefinition definition_;
};

}  // namespace dalvex
