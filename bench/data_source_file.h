// Writes a data source's configuration file where the library looks for it, so that the
// benchmarks can open it through orsel2_connectionOpen like a host.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace dalvex::bench {

using Settings = std::vector<std::pair<std::string, std::string>>;

// The folder the library reads data sources from: DALVEX_COMMON_APPDATA, set to a new
// temporary folder first when it is unset.
std::string DataFolder();

// Writes DataFolder()/Brannik/Orsel/Dalvex_NAME.xml with these settings, in order, followed by
// `elements` (node definitions such as <BatchDataView .../>, as XML text); returns the path of
// the data source's log.
std::string WriteDataSourceFile(const std::string& name, const Settings& settings,
                                const std::string& elements = "");

}  // namespace dalvex::bench
