// The ODBC handles behind a Session, for the files of the database layer only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "database/odbc_api.h"
#include "database/session.h"
#include "database/statement_watchdog.h"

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
  // The driver offers SQLGetData within a block of rows but does not keep it: the MariaDB
  // driver reads the block's first row again after SQLSetPos, then nothing. Learnt on
  // connecting, from the server's name.
  bool block_getdata_broken = false;
  // Answers of the driver, asked once per connection.
  std::optional<SQLUINTEGER> getdata_extensions;
  std::optional<std::u16string> search_pattern_escape;
  // The running call of the session for the statement watchdog; registered while the session
  // is open with a query timeout, null otherwise.
  std::shared_ptr<SessionWatch> watch;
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

// Raises the DatabaseError of a failed call on `statement`: "Query timed out after N s." alone
// when the watchdog stopped the call or the driver reports its own timeout, else the driver's
// records.
[[noreturn]] void ThrowStatementError(Session& session, SQLRETURN rc, SQLHSTMT statement,
                                      std::string_view operation, bool stopped_by_watchdog);

// Runs one blocking driver call on `statement` under the statement watchdog. Returns what the
// call returned when it succeeded or found no data; raises as ThrowStatementError otherwise,
// also when the watchdog stepped in as the call was ending.
template <typename Call>
SQLRETURN WatchedCall(Session& session, SQLHSTMT statement, std::string_view operation,
                      Call&& call) {
  RunningCall watched(SessionAccess::Of(session).watch.get(), statement);
  const SQLRETURN rc = call();
  const bool stopped = watched.End();
  if (!stopped && (Succeeded(rc) || rc == SQL_NO_DATA)) return rc;
  ThrowStatementError(session, rc, statement, operation, stopped);
}

// Runs `text` (UTF-8) on `statement` of `session`, under the watchdog. SQL_NO_DATA is returned.
SQLRETURN Execute(Session& session, SQLHSTMT statement, std::string_view text);

}  // namespace odbc
}  // namespace dalvex
