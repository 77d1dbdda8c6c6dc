// The class of node that each kind of node definition is built as.
#pragma once

#include <memory>

#include "connection/connection.h"
#include "connection/node.h"
#include "connection/node_sources.h"

namespace dalvex {

// The node of `source`, of the class that its definition's kind names; throws what that
// class's constructor throws. A Connection's NodeFactory.
std::unique_ptr<Node> MakeNode(Connection& connection, const NodeSource& source);

}  // namespace dalvex
