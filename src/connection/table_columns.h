// The columns of a table as the driver's column catalog lists them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "database/sql_dialect.h"

namespace dalvex {

class Session;

// One row of the column catalog as TableColumns uses it.
struct CatalogColumn {
  std::string schema;  // the owner of the column's table, empty when the driver names none
  std::string name;
};

// The catalog rows of the tables that one open needs, asked in one listing rather than table
// by table (a round trip each, which over a slow link dominates the open). Only the rows of
// those tables are kept, so memory follows the tables needed, not the size of the catalog.
//
// A table is answered only where the listing shows exactly what asking for it alone would: its
// name is plain ASCII, its "_" and "%" are escapable, and no other table is listed whose name a
// driver might take for it (equal apart from letter case or trailing blanks, or a name beyond
// ASCII whose ASCII letters could be accents or case away from it). Whether the driver compares
// such names as equal differs between drivers; the node then asks the driver itself.
class PrefetchedTableColumns {
 public:
  // Fewer direct-mode tables than this are asked table by table: a listing of everything costs
  // about as much as a few such questions (PostgreSQL alone lists some 2,400 columns of its
  // system schemas).
  static constexpr std::size_t kFewestTables = 16;
  // The rows of other tables a listing may read before it is given up for the table-by-table
  // questions: a fixed part for system tables, and a part per table needed, so that a huge
  // catalog costs at most about as much again as asking table by table.
  static constexpr std::size_t kSpareRows = 4000;
  static constexpr std::size_t kSpareRowsPerTable = 100;

  // Knows no table.
  PrefetchedTableColumns() = default;

  // Lists the catalog once for `tables` (no schema, table or column given) when there are at
  // least kFewestTables of them that a listing can answer. Knows no table when there are
  // fewer, when the driver has no column catalog, or when the listing holds more rows of
  // other tables than it may read. Driver failures raise DatabaseError.
  static PrefetchedTableColumns Ask(Session& session, const std::vector<std::string>& tables);

  // The rows that the catalog lists for `table` alone, in its order (empty for a table it does
  // not list); nothing when this answer does not know them.
  const std::vector<CatalogColumn>* Find(const std::string& table) const;

 private:
  std::unordered_map<std::string, std::vector<CatalogColumn>> tables_;
};

// The names of the columns of `table`, in catalog order; nothing when the catalog cannot be
// opened. Rows that `known` holds for the table are taken from there; otherwise the catalog is
// asked. The catalog is asked for the table name alone and lists same-named tables of every
// schema: with `schema` set, and named by the catalog for some column (compared ignoring case),
// only that schema's columns are kept, since the statements read that schema's table only; a
// driver that names no schema, or spells it otherwise, keeps every column.
std::optional<std::vector<std::string>> TableColumns(Session& session, const std::string& table,
                                                     const std::string& schema,
                                                     const PrefetchedTableColumns* known = nullptr);

// Why `column` of `table` cannot become a tag: without LeftPunctuation and RightPunctuation
// only a plain SQL identifier may stand in a statement, and whoever may name a column must not
// thereby write statements. Nothing when it can.
std::optional<std::string> UnusableColumn(const SqlSettings& sql, std::string_view table,
                                          std::string_view column);

}  // namespace dalvex
