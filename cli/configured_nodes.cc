#include "configured_nodes.h"

#include <exception>

#include "config/configuration.h"
#include "connection/node_sources.h"

namespace orsel_cli {

std::optional<std::vector<std::string>> ConfiguredNodes(const std::string& data_source) {
  try {
    const dalvex::Configuration configuration(data_source, dalvex::Configuration::InspectOnly{});
    std::vector<std::string> names;
    for (const dalvex::NodeSource& source : dalvex::NodeSources(configuration))
      names.push_back(source.name);
    return names;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace orsel_cli
