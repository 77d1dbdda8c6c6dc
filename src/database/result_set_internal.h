// What the catalog calls of the database layer need from a ResultSet.
#pragma once

#include "database/odbc_api.h"
#include "database/result_set.h"

namespace dalvex::odbc {

// Makes `result` the cursor over `statement`, which a catalog function has already executed,
// and moves to its first row. Raises DatabaseError.
void AdoptStatement(ResultSet& result, StatementHandle statement);

}  // namespace dalvex::odbc
