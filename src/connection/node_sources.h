// Which nodes a configuration asks for, in the order a connection builds them.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "config/node_definitions.h"

namespace dalvex {

class Configuration;

// The lookup-table node, which reads the "LookupTable" settings itself.
struct LookupTableNodeDefinition {
  bool operator==(const LookupTableNodeDefinition&) const = default;
};

// One piece of "Tables": every column of the table is a tag.
struct DirectModeNodeDefinition {
  std::string table;

  bool operator==(const DirectModeNodeDefinition&) const = default;
};

// What one node is built from: a kind that settings define without an element of its own, or
// the record of an element kind. Each alternative is one class of node (nodes/node_factory.cc).
using NodeDefinition =
    ElementKinds::VariantWith<LookupTableNodeDefinition, DirectModeNodeDefinition>;

struct NodeSource {
  std::string name;
  // The definition of exactly this node: a batch node's record holds only this node's filter
  // value in `filter_values` (none for a piece of "BatchTable", whose record the legacy column
  // settings make, "BatchIDUnitField" as the filter column).
  NodeDefinition definition;
  // Only the lookup-table node may share its name with a later node: it comes first and is
  // never taken for a duplicate.
  bool check_duplicate = true;
};

// In this order: the lookup-table node when "LookupTable" is set; per discrete definition with
// a view, one discrete node named by NodeName (the view when that is empty); one batch node per
// piece of "BatchTable" (the legacy column settings, "BatchIDUnitField" as the unit column); per
// BatchNode definition with a view, one node per piece of its FilterValues named
// "<view>_<value>" (the view alone for an empty piece or no values); per BatchDataView
// definition with a view, one node named by the view; one direct-mode node per piece of
// "Tables". Pieces are taken as written. The same list serves the connection that builds the
// nodes and the tools that report them.
std::vector<NodeSource> NodeSources(const Configuration& configuration);

}  // namespace dalvex
