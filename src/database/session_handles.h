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
  // The running call of the session for the statement watchdog; registered from the connect
  // on while the session has a query timeout, null otherwise.
  std::shared_ptr<SessionWatch> watch;
  // The watchdog cut a call off: the connection is not used again, and the session counts as
  // closed until it is opened anew.
  bool cut_off = false;
  // The watchdog cut a call off by shutting the connection's sockets: the server did not
  // answer in time. Kept through Close until the next Open, for whoever weighs the failure.
  bool server_unanswered = false;
  // The connect took the process-wide connect lock and found no socket of its own (an
  // embedded database): the hash of its connection string, so that the next connect with the
  // same string goes without the lock. Kept when the session closes.
  std::optional<std::size_t> socketless_connection;
  // The server itself holds the query timeout for the whole session (set once on connecting),
  // so that no statement carries it as an attribute: psqlODBC turns the attribute into two
  // extra round trips per statement.
  bool server_holds_timeout = false;
  // Autocommit may be off: set from BeginTrans until autocommit is back on.
  bool in_transaction = false;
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

// Raises the DatabaseError of a failed call on `handle` (a statement or the connection):
// "Query timed out after N s." alone when the watchdog stopped the call or the driver reports
// its own timeout, else the driver's records.
[[noreturn]] void ThrowCallError(Session& session, SQLRETURN rc, SQLSMALLINT handle_type,
                                 SQLHANDLE handle, std::string_view operation,
                                 bool stopped_by_watchdog);

// Raises "Query timed out after N s." for a call of `session` that the watchdog stopped.
[[noreturn]] void ThrowTimedOut(Session& session, SQLRETURN rc, std::string_view operation);

// Notes that the watchdog stepped into the call that just ended on the session of `handles`.
inline void MarkCutOff(Session::Handles& handles) {
  handles.cut_off = true;
  handles.server_unanswered = handles.watch && handles.watch->ShutLastCall();
}

// Runs one driver call of `session` under the statement watchdog; `statement` is the
// statement a cancel would stop, null for a call on the connection. Returns what the call
// returned, unchecked; raises the timeout when the watchdog stepped in, which also leaves the
// session closed to every later call.
template <typename Call>
SQLRETURN WatchedUnchecked(Session& session, SQLHSTMT statement, std::string_view operation,
                           Call&& call) {
  Session::Handles& handles = SessionAccess::Of(session);
  RunningCall watched(handles.watch.get(), statement);
  const SQLRETURN rc = call();
  if (!watched.End()) return rc;
  MarkCutOff(handles);
  ThrowTimedOut(session, rc, operation);
}

// Runs one driver call on `statement` under the statement watchdog. Returns what the call
// returned when it succeeded or found no data; raises as ThrowCallError otherwise, also when
// the watchdog stepped in as the call was ending.
template <typename Call>
SQLRETURN WatchedCall(Session& session, SQLHSTMT statement, std::string_view operation,
                      Call&& call) {
  const SQLRETURN rc = WatchedUnchecked(session, statement, operation, call);
  if (Succeeded(rc) || rc == SQL_NO_DATA) return rc;
  ThrowCallError(session, rc, SQL_HANDLE_STMT, statement, operation, false);
}

// The same for a call on the connection of `session` (attributes, commit, rollback, driver
// information).
template <typename Call>
SQLRETURN WatchedConnectionCall(Session& session, std::string_view operation, Call&& call) {
  const SQLRETURN rc = WatchedUnchecked(session, SQL_NULL_HSTMT, operation, call);
  if (Succeeded(rc) || rc == SQL_NO_DATA) return rc;
  ThrowCallError(session, rc, SQL_HANDLE_DBC, SessionAccess::Of(session).connection.get(),
                 operation, false);
}

// Runs a call whose answer does not matter (closing, cleaning up) under the watchdog, so that
// it cannot hang on a server that does not answer. Never throws.
template <typename Call>
void WatchedQuietly(Session& session, SQLHSTMT statement, Call&& call) noexcept {
  Session::Handles& handles = SessionAccess::Of(session);
  RunningCall watched(handles.watch.get(), statement);
  call();
  if (watched.End()) MarkCutOff(handles);
}

// Runs `text` (UTF-8) on `statement` of `session`, under the watchdog. SQL_NO_DATA is returned.
SQLRETURN Execute(Session& session, SQLHSTMT statement, std::string_view text);

}  // namespace odbc
}  // namespace dalvex
