// The columns of a table as the driver's column catalog lists them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/sql_dialect.h"

namespace dalvex {

class Session;

// The names of the columns of `table`, in catalog order; nothing when the catalog cannot be
// opened. The catalog is asked for the table name alone and lists same-named tables of every
// schema: with `schema` set, and named by the catalog for some column (compared ignoring case),
// only that schema's columns are kept, since the statements read that schema's table only; a
// driver that names no schema, or spells it otherwise, keeps every column.
std::optional<std::vector<std::string>> TableColumns(Session& session, const std::string& table,
                                                     const std::string& schema);

// Why `column` of `table` cannot become a tag: without LeftPunctuation and RightPunctuation
// only a plain SQL identifier may stand in a statement, and whoever may name a column must not
// thereby write statements. Nothing when it can.
std::optional<std::string> UnusableColumn(const SqlSettings& sql, std::string_view table,
                                          std::string_view column);

}  // namespace dalvex
