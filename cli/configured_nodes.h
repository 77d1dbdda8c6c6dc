// What a data source's configuration asks for, as the plug-in's own code reads it, so that
// `check` can name every node the plug-in left out and every setting it does not use.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "config/configuration.h"

namespace orsel_cli {

struct ConfiguredDataSource {
  // The nodes, in the order the plug-in lists them.
  std::vector<std::string> nodes;
  // Unknown keys and values the plug-in cannot use, each with its line in the file.
  std::vector<dalvex::SettingProblem> setting_problems;
};

// The configuration of `data_source` as the plug-in's own code reads the file (its
// configuration loader and node order). Nothing when the file is missing or cannot be read;
// the plug-in reports that itself. Writes nothing and logs nothing.
std::optional<ConfiguredDataSource> ReadConfiguredDataSource(const std::string& data_source);

// Only the node names of ReadConfiguredDataSource.
std::optional<std::vector<std::string>> ConfiguredNodes(const std::string& data_source);

}  // namespace orsel_cli
