// LookupTableContinuousNode: the tags that a lookup table lists, each with its own table.
#pragma once

#include <string>

#include "nodes/continuous_node.h"

namespace dalvex {

class LookupTableContinuousNode : public ContinuousNode {
 public:
  // Reads the lookup table named by "LookupTable" once. Throws orsel_error when a setting it
  // needs is missing (before touching the database) or the lookup statement gives no result.
  LookupTableContinuousNode(Connection& connection, std::string name);
};

}  // namespace dalvex
