#include "connection/node_sources.h"

#include "config/configuration.h"
#include "connection/split_at_bars.h"

namespace dalvex {

std::vector<NodeSource> NodeSources(const Configuration& configuration) {
  std::vector<NodeSource> sources;
  if (!configuration.LookupTable().empty())
    sources.push_back({NodeSource::Kind::kLookupTable, "ODBCProcess", false});
  for (std::string_view table : SplitAtBars(configuration.Tables()))
    sources.push_back({NodeSource::Kind::kDirectMode, std::string(table), true});
  return sources;
}

}  // namespace dalvex
