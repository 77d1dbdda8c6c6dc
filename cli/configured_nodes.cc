/*
 * Reads a data source's configuration in inspect-only mode through the plug-in's own loader. It
 * collects node names in NodeSources order along with the setting problems the loader reports. Any
 * std::exception while loading yields nothing instead of a partial result. ConfiguredNodes keeps
 * only the node list.
 */
#include "configured_nodes.h"

#include <exception>

#include "connection/node_sources.h"

namespace orsel_cli {

std::optional<ConfiguredDataSource> ReadConfiguredDataSource(const std::string& data_source) {
  try {
    const dalvex::Configuration configuration(data_source, dalvex::Configuration::InspectOnly{});
    ConfiguredDataSource configured;
    for (const dalvex::NodeSource& source : dalvex::NodeSources(configuration))
      configured.nodes.push_back(source.name);
    configured.setting_problems = configuration.SettingProblems();
    return configured;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::vector<std::string>> ConfiguredNodes(const std::string& data_source) {
  std::optional<ConfiguredDataSource> configured = ReadConfiguredDataSource(data_source);
  if (!configured) return std::nullopt;
  // The temporary result is discarded, so its nodes are moved out rather than copied.
  return std::move(configured->nodes);
}

}  // namespace orsel_cli
