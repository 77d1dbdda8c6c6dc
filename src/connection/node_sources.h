// Which nodes a configuration asks for, in the order a connection builds them.
#pragma once

#include <string>
#include <vector>

namespace dalvex {

class Configuration;

struct NodeSource {
  enum class Kind {
    kLookupTable,  // "ODBCProcess", from "LookupTable"
    kDirectMode,   // one per table of "Tables"
  };
  Kind kind;
  std::string name;
  // Only the lookup-table node may share its name with a later node: it comes first and is
  // never taken for a duplicate.
  bool check_duplicate;
};

// The lookup-table node when "LookupTable" is set, then one direct-mode node per piece of
// "Tables" between bars, taken as written. Discrete nodes, legacy batch tables, batch nodes and
// batch data views take their places between the two as their node classes arrive. The same
// list serves the connection that builds the nodes and the tools that report them.
std::vector<NodeSource> NodeSources(const Configuration& configuration);

}  // namespace dalvex
