// The ODBC handles behind a Session, for the files of the database layer only.
#pragma once

#include <optional>
#include <string>

#include "database/odbc_api.h"
#include "database/session.h"

namespace dalvex {

struct Session::Handles {
  odbc::EnvironmentHandle environment;  // allocated on the first Open, kept until destruction
  odbc::ConnectionHandle connection;    // present exactly while the session is open
  // The driver lacks SQLExecDirectW or SQLColumnsW: the driver manager would squeeze UTF-16
  // text through ISO 8859-1 on its way there, so UTF-8 goes through the narrow call instead.
  // Learnt on connecting.
  bool narrow_statements = false;
  bool narrow_columns = false;
  // The server reads a backslash in a string literal as an escape. Learnt on connecting.
  bool backslash_escapes = false;
  // Answers of the driver, asked once per connection.
  std::optional<SQLUINTEGER> getdata_extensions;
  std::optional<std::u16string> search_pattern_escape;
};

// The database layer's way to the ODBC handles of a session.
struct SessionAccess {
  static Session::Handles& Of(Session& session) { return *session.handles_; }
};

namespace odbc {

// The connection handle of an open session; raises DatabaseError (08003) when it is closed.
SQLHDBC ConnectionOf(Session& session);

// A new statement on `session` with the session's query timeout applied.
StatementHandle NewStatement(Session& session);

// SQL_GETDATA_EXTENSIONS of the driver: which SQLGetData calls it allows beyond the minimum.
SQLUINTEGER GetDataExtensions(Session& session);

// The escape that makes "_" and "%" literal in catalog search patterns; empty if none.
const std::u16string& SearchPatternEscape(Session& session);

// Whether the driver implements the ODBC function `function_id` (SQL_API_...).
bool SupportsFunction(Session& session, SQLUSMALLINT function_id);

}  // namespace odbc
}  // namespace dalvex
