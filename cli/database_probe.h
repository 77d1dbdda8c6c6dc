// What the database says of the tables and columns that a data source's configuration names:
// the time column of every table, and the table and column of every lookup-table row. The
// plug-in has no call that tells this, so it is asked directly, through the library's own
// configuration loader and database layer, on a connection of its own.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace orsel_cli {

struct ProbeResult {
  // One line each, naming the setting or the lookup row to fix.
  std::vector<std::string> problems;
  // Per node name: why its reads may fail although its tables are there (names that the
  // database folds because they are sent unquoted), to be said when a read of it fails.
  std::map<std::string, std::string> read_hints;
  // Why the database could not be asked; empty when it was.
  std::string error;
};

// Reads the configuration of `data_source` without logging, connects as the plug-in does and
// looks at the tables. Never throws.
ProbeResult ProbeDatabase(const std::string& data_source);

}  // namespace orsel_cli
