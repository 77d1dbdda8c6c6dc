// DirectModeContinuousNode: every column of one table is a tag.
#pragma once

#include <string>

#include "nodes/continuous_node.h"

namespace dalvex {

class DirectModeContinuousNode : public ContinuousNode {
 public:
  // Lists the table's columns in the driver's catalog order, the time column included; each
  // becomes a writeable, history-only tag. A table the catalog cannot list leaves the node
  // without tags (logged); a driver error during the listing throws.
  DirectModeContinuousNode(Connection& connection, std::string name, std::string table);
};

}  // namespace dalvex
