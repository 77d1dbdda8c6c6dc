// What the database's catalog says of the tables and columns that a connection's configuration
// names: the time column of every table, and the table and column of every lookup-table row.
// A read only tells that it failed; this names the setting or the lookup row to fix.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace dalvex {

class Connection;

struct CatalogFindings {
  // One line each, naming the setting or the lookup row to fix, e.g.
  // "table Boiler1 has no column tstamp (setting TimeField)".
  std::vector<std::string> problems;
  // Node name and why its reads may fail although its tables are there (on PostgreSQL, names
  // with capitals sent unquoted, which the server folds), in the order of the nodes.
  std::vector<std::pair<std::string, std::string>> read_hints;
};

// Looks at the tables of every node the configuration asks for, built or not, on a session of
// the connection's pool. Logs the lookup table's statement at Debug; a database failure is
// logged and passes on.
CatalogFindings CheckCatalog(const Connection& connection);

}  // namespace dalvex
