// Which nodes a configuration asks for, in the order a connection builds them.
#pragma once

#include <string>
#include <vector>

#include "config/node_definitions.h"

namespace dalvex {

class Configuration;

struct NodeSource {
  enum class Kind {
    kLookupTable,    // "ODBCProcess", from "LookupTable"
    kDiscrete,       // a DiscreteNode definition (or the legacy discrete settings)
    kBatch,          // a batch table of "BatchTable", or a BatchNode definition
    kBatchDataView,  // a BatchDataView definition
    kDirectMode,     // one per table of "Tables"
  };
  Kind kind;
  std::string name;
  // Only the lookup-table node may share its name with a later node: it comes first and is
  // never taken for a duplicate.
  bool check_duplicate = true;
  // A batch node's table and columns; the table of a direct-mode node.
  std::string view = {};
  std::string batch_id_column = {};
  std::string start_time_column = {};
  std::string stop_time_column = {};
  std::string filter_column = {};
  std::string filter_value = {};
  // The definition of a discrete node or a batch data view, held by the configuration.
  const DiscreteNodeDefinition* discrete = nullptr;
  const BatchDataViewDefinition* data_view = nullptr;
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
