// The nodes a data source's configuration asks for, so that `check` can name every node the
// plug-in left out.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orsel_cli {

// The names of the nodes that the configuration of `data_source` asks for, in the order the
// plug-in lists them, as the plug-in's own code reads the file (its configuration loader and
// node order). Nothing when the file is missing or cannot be read; the plug-in reports that
// itself. Writes nothing and logs nothing.
std::optional<std::vector<std::string>> ConfiguredNodes(const std::string& data_source);

}  // namespace orsel_cli
