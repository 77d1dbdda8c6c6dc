// The nodes a configuration file asks for, read from the file itself, so that `check` can name
// every node the plug-in left out.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orsel_cli {

// The names of the nodes that `path` configures, in the order the plug-in lists them: the
// lookup-table node "ODBCProcess" when "LookupTable" is set, then one node per piece of
// "Tables" between bars, taken as written, blanks and all. Settings are read as the plug-in
// reads them: a <setting key value> child of <settings>, the last occurrence of a key winning,
// an empty value counting as absent. Nothing when the file is missing or is not XML; the
// plug-in reports that itself.
std::optional<std::vector<std::string>> ConfiguredNodes(const std::string& path);

}  // namespace orsel_cli
