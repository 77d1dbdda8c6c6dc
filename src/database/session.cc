#include "database/session.h"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <optional>

#include "common/orsel_error.h"
#include "common/utf8_text.h"
#include "database/database_error.h"
#include "database/result_set.h"
#include "database/session_handles.h"
#include "database/sql_dialect.h"
#include "platform/lenient_text.h"
#include "platform/loaded_library.h"
#include "platform/sockets.h"
#include "platform/utf16.h"

namespace dalvex {
namespace {

// Whether the connection string sets a connect timeout itself (psqlODBC's pqopt
// connect_timeout), in any letter case.
bool NamesConnectTimeout(std::string_view connection_string) {
  return ContainsIgnoringCase(connection_string, "connect_timeout");
}

SQLRETURN CallSetAutocommit(SQLHDBC connection, bool on) {
  const SQLULEN value = on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF;
  return SQLSetConnectAttrW(connection, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(value),
                            SQL_IS_UINTEGER);
}

// On a MySQL-family server, or with a transaction to end, this is a round trip.
void SetAutocommit(Session& session, bool on) {
  SQLHDBC connection = odbc::ConnectionOf(session);
  odbc::WatchedConnectionCall(session, "SQLSetConnectAttrW",
                              [&] { return CallSetAutocommit(connection, on); });
}

void EndTransaction(Session& session, SQLSMALLINT completion) {
  SQLHDBC connection = odbc::ConnectionOf(session);
  odbc::WatchedConnectionCall(session, "SQLEndTran",
                              [&] { return SQLEndTran(SQL_HANDLE_DBC, connection, completion); });
}

// SQLGetInfoW for an answer that is text (a buffer of 2000 bytes), in UTF-8. Raises
// DatabaseError.
std::string InfoText(Session& session, SQLUSMALLINT info_type) {
  SQLHDBC connection = odbc::ConnectionOf(session);
  char16_t buffer[1000] = {};
  SQLSMALLINT length = 0;
  odbc::WatchedConnectionCall(session, "SQLGetInfoW", [&] {
    return SQLGetInfoW(connection, info_type, buffer, sizeof buffer, &length);
  });
  const std::size_t units = std::min<std::size_t>(
      static_cast<std::size_t>(std::max<SQLSMALLINT>(length, 0)) / 2, std::size(buffer) - 1);
  return platform::ToUtf8(std::u16string_view(buffer, units));
}

// The file name of the session's driver as the driver reports it ("sqlite3odbc.so");
// empty when it does not say.
std::string DriverFileName(Session& session) {
  std::string name;
  try {
    name = InfoText(session, SQL_DRIVER_NAME);
  } catch (const DatabaseError&) {
    return {};
  }
  return name.substr(name.rfind('/') + 1);
}

// Whether the driver, loaded by the driver manager under a file name ending in `driver`,
// certainly lacks `function`. A driver that cannot be found keeps the wide calls.
bool Lacks(const std::string& driver, const char* function) {
  return !platform::LoadedLibraryExports(driver, function).value_or(true);
}

// Whether the server of the freshly opened `session`, named `dbms`, reads backslash escapes.
// Only a MySQL-family server is asked for its sql_mode, a variable no other server knows.
bool LearnBackslashEscapes(Session& session, const std::string& dbms) {
  if (!IsMySqlFamily(dbms)) return false;
  std::optional<std::string> sql_mode;
  try {
    ResultSet rows(session);
    if (rows.Open("SELECT @@SESSION.sql_mode") && !rows.IsEOF()) {
      sql_mode = platform::ToUtf8(rows.Text(0));
    }
  } catch (const DatabaseError&) {
    // Unanswered: the server's default, escapes on.
  }
  return ReadsBackslashEscapes(dbms, sql_mode);
}

// Gives a PostgreSQL server the session's query timeout once, for every later statement, instead
// of each statement as an attribute, which psqlODBC wraps in a "SET statement_timeout" before
// and after it. True when the server took it.
bool HandTimeoutToServer(Session& session, const std::string& dbms) {
  if (session.QueryTimeout() == 0 || !ContainsIgnoringCase(dbms, "postgres")) return false;
  Session::Handles& handles = SessionAccess::Of(session);
  // Set first, so that the statement below goes without the attribute, whose reset after it
  // would undo it.
  handles.server_holds_timeout = true;
  try {
    session.ExecuteSQL(
        fmt::format("SET statement_timeout = {}", std::uint64_t{session.QueryTimeout()} * 1000));
    return true;
  } catch (const DatabaseError&) {
    handles.server_holds_timeout = false;
    return false;
  }
}

// One connect at a time in the whole process: drivers are not all safe to connect on several
// threads at once (psqlODBC sets the process's locale while it connects), and the sockets a
// connect opens can then be told apart from those of the other sessions.
std::mutex& ConnectMutex() {
  static std::mutex mutex;
  return mutex;
}

// Unregisters a watch from the watchdog at the end of a scope, unless kept.
class WatchRegistration {
 public:
  explicit WatchRegistration(const std::shared_ptr<SessionWatch>& watch) : watch_(watch.get()) {
    if (watch_ != nullptr) StatementWatchdog::Shared().Register(watch);
  }
  ~WatchRegistration() {
    if (watch_ != nullptr) StatementWatchdog::Shared().Unregister(watch_);
  }
  WatchRegistration(const WatchRegistration&) = delete;
  WatchRegistration& operator=(const WatchRegistration&) = delete;
  void Keep() { watch_ = nullptr; }

 private:
  const SessionWatch* watch_;
};

}  // namespace

Session::Session() : handles_(std::make_unique<Handles>()) {}

Session::~Session() { Close(); }

bool Session::Open(std::string_view connection_string) {
  Close();
  handles_->server_unanswered = false;
  // Said without the position or the byte, which may lie inside the password.
  std::optional<std::u16string> wide = platform::ExactUtf16(connection_string);
  if (!wide || StatementTextProblem(connection_string)) {
    throw orsel_error(
        "The connection string cannot be sent as it is: the DSN, the user name or the password "
        "is not valid UTF-8 text or holds a NUL character. No connection is made.");
  }
  std::u16string& text = *wide;
  if (!handles_->environment) handles_->environment = odbc::AllocateEnvironment();
  odbc::ConnectionHandle connection =
      odbc::ConnectionHandle::Allocate(SQL_HANDLE_ENV, handles_->environment.get());
  // The connect is held to the query timeout too: by the driver's own login timeout, which
  // covers the time before a socket exists (a host that does not answer the connection), and
  // by the watchdog, which shuts the sockets the connect opened (a server that takes the
  // connection but never answers it). A connection string with a connect timeout of its own
  // keeps that one: psqlODBC refuses to connect when its pqopt sets connect_timeout and the
  // login timeout is set as well.
  std::shared_ptr<SessionWatch> watch;
  if (query_timeout_ > 0) {
    // A driver that refuses the attribute is still held by the watchdog.
    if (!NamesConnectTimeout(connection_string))
      SQLSetConnectAttrW(connection.get(), SQL_ATTR_LOGIN_TIMEOUT,
                         reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(query_timeout_)),
                         SQL_IS_UINTEGER);
    watch = std::make_shared<SessionWatch>(query_timeout_);
  }
  WatchRegistration registration(watch);
  SQLRETURN rc = SQL_ERROR;
  bool stopped = false;
  std::vector<platform::SocketId> sockets;
  const std::size_t string_hash = std::hash<std::string_view>{}(connection_string);
  if (handles_->socketless_connection == string_hash) {
    // Nothing to tell apart and no server to wait on: a connect of an embedded database never
    // queues behind another data source's connect to a server that does not answer.
    if (watch) watch->Begin(SQL_NULL_HSTMT);
    rc = SQLDriverConnectW(connection.get(), nullptr, odbc::Wide(text), SQL_NTS, nullptr, 0,
                           nullptr, SQL_DRIVER_NOPROMPT);
    if (watch) stopped = watch->End();
  } else {
    std::lock_guard<std::mutex> lock(ConnectMutex());
    std::vector<platform::SocketId> before = platform::OpenSockets();
    if (watch) watch->BeginConnect(before);
    rc = SQLDriverConnectW(connection.get(), nullptr, odbc::Wide(text), SQL_NTS, nullptr, 0,
                           nullptr, SQL_DRIVER_NOPROMPT);
    if (watch) stopped = watch->End();
    // The connection's own: the connected stream sockets that the connect opened.
    if (odbc::Succeeded(rc)) {
      sockets =
          platform::StreamSockets(platform::NewSockets(before, platform::OpenSockets()), true);
      handles_->socketless_connection.reset();
      if (sockets.empty()) handles_->socketless_connection = string_hash;
    }
  }
  if (stopped) {
    if (odbc::Succeeded(rc)) SQLDisconnect(connection.get());  // its sockets are shut: no wait
    odbc::ThrowTimedOut(*this, SQL_ERROR, "SQLDriverConnectW");
  }
  if (rc == SQL_NO_DATA) return false;
  odbc::Check(rc, SQL_HANDLE_DBC, connection.get(), "SQLDriverConnectW");
  handles_->connection = std::move(connection);
  handles_->cut_off = false;
  if (watch) watch->SetSockets(std::move(sockets));
  handles_->watch = std::move(watch);
  registration.Keep();
  const std::string driver = DriverFileName(*this);
  handles_->narrow_statements = Lacks(driver, "SQLExecDirectW");
  handles_->narrow_columns = Lacks(driver, "SQLColumnsW");
  dbms_name_.clear();
  try {
    dbms_name_ = InfoText(*this, SQL_DBMS_NAME);
  } catch (const DatabaseError&) {
    // A driver that does not name its server is taken at its word in everything else.
  }
  handles_->backslash_escapes = LearnBackslashEscapes(*this, dbms_name_);
  handles_->block_getdata_broken = IsMySqlFamily(dbms_name_);
  HandTimeoutToServer(*this, dbms_name_);
  if (handles_->cut_off) {
    // A question above went unanswered: the connection is of no use.
    Close();
    odbc::ThrowTimedOut(*this, SQL_ERROR, "SQLDriverConnectW");
  }
  return true;
}

bool Session::IsOpen() const { return handles_->connection && !handles_->cut_off; }

bool Session::ServerStoppedAnswering() const { return handles_->server_unanswered; }

void Session::CutOff() noexcept {
  if (!IsOpen()) return;
  if (handles_->watch) handles_->watch->ShutDown();
  handles_->cut_off = true;
}

void Session::Close() noexcept {
  if (handles_->connection) {
    SQLHDBC connection = handles_->connection.get();
    // A connection with an open transaction refuses to disconnect, and a connected handle
    // cannot be freed: end a transaction that may be open first, whatever state it is in (on
    // MariaDB a rollback is a round trip even without one). Each of these may wait on the
    // server, so each is watched; a connection that was cut off fails them at once.
    if (handles_->in_transaction) {
      odbc::WatchedQuietly(*this, SQL_NULL_HSTMT,
                           [&] { return SQLEndTran(SQL_HANDLE_DBC, connection, SQL_ROLLBACK); });
    }
    SQLRETURN rc = SQL_ERROR;
    odbc::WatchedQuietly(*this, SQL_NULL_HSTMT, [&] { return rc = SQLDisconnect(connection); });
    if (!odbc::Succeeded(rc)) {
      odbc::WatchedQuietly(*this, SQL_NULL_HSTMT,
                           [&] { return CallSetAutocommit(connection, true); });
      odbc::WatchedQuietly(*this, SQL_NULL_HSTMT, [&] { return SQLDisconnect(connection); });
    }
    handles_->connection.Reset();
  }
  if (handles_->watch) {
    StatementWatchdog::Shared().Unregister(handles_->watch.get());
    handles_->watch.reset();
  }
  handles_->cut_off = false;
  handles_->in_transaction = false;
  handles_->narrow_statements = handles_->narrow_columns = false;
  handles_->backslash_escapes = false;
  handles_->block_getdata_broken = false;
  handles_->server_holds_timeout = false;
  handles_->getdata_extensions.reset();
  handles_->search_pattern_escape.reset();
}

void Session::BeginTrans() {
  if (IsOpen()) handles_->in_transaction = true;
  SetAutocommit(*this, false);
}

void Session::CommitTrans() {
  EndTransaction(*this, SQL_COMMIT);
  SetAutocommit(*this, true);
  handles_->in_transaction = false;
}

void Session::Rollback() {
  try {
    EndTransaction(*this, SQL_ROLLBACK);
  } catch (...) {
    if (IsOpen()) {
      SQLHDBC connection = odbc::ConnectionOf(*this);
      odbc::WatchedQuietly(*this, SQL_NULL_HSTMT,
                           [&] { return CallSetAutocommit(connection, true); });
    }
    throw;
  }
  SetAutocommit(*this, true);
  handles_->in_transaction = false;
}

void Session::ExecuteSQL(std::string_view statement) {
  odbc::StatementHandle handle = odbc::NewStatement(*this);
  odbc::Execute(*this, handle.get(), statement);
}

bool Session::NarrowStatements() const { return IsOpen() && handles_->narrow_statements; }

bool Session::BackslashEscapes() const { return IsOpen() && handles_->backslash_escapes; }

std::string Session::GetInfoText(std::uint16_t info_type) { return InfoText(*this, info_type); }

namespace odbc {

SQLHDBC ConnectionOf(Session& session) {
  if (!session.IsOpen()) {
    throw DatabaseError("Session", SQL_ERROR, {{"08003", 0, "The database session is not open."}});
  }
  return SessionAccess::Of(session).connection.get();
}

StatementHandle NewStatement(Session& session) {
  SQLHDBC connection = ConnectionOf(session);
  StatementHandle statement = StatementHandle::Allocate(SQL_HANDLE_DBC, connection);
  if (SessionAccess::Of(session).server_holds_timeout) return statement;
  const SQLULEN timeout = session.QueryTimeout();
  WatchedCall(session, statement.get(), "SQLSetStmtAttrW", [&] {
    return SQLSetStmtAttrW(statement.get(), SQL_ATTR_QUERY_TIMEOUT,
                           reinterpret_cast<SQLPOINTER>(timeout), SQL_IS_UINTEGER);
  });
  return statement;
}

SQLUINTEGER GetDataExtensions(Session& session) {
  Session::Handles& handles = SessionAccess::Of(session);
  if (!handles.getdata_extensions) {
    SQLHDBC connection = ConnectionOf(session);
    SQLUINTEGER extensions = 0;
    // A driver that cannot say allows only the minimum.
    if (!Succeeded(WatchedUnchecked(session, SQL_NULL_HSTMT, "SQLGetInfoW", [&] {
          return SQLGetInfoW(connection, SQL_GETDATA_EXTENSIONS, &extensions, sizeof extensions,
                             nullptr);
        }))) {
      extensions = 0;
    }
    handles.getdata_extensions = extensions;
  }
  return *handles.getdata_extensions;
}

const std::u16string& SearchPatternEscape(Session& session) {
  Session::Handles& handles = SessionAccess::Of(session);
  if (!handles.search_pattern_escape) {
    SQLHDBC connection = ConnectionOf(session);
    char16_t buffer[8] = {};
    SQLSMALLINT length = 0;
    std::u16string escape;
    if (Succeeded(WatchedUnchecked(session, SQL_NULL_HSTMT, "SQLGetInfoW",
                                   [&] {
                                     return SQLGetInfoW(connection, SQL_SEARCH_PATTERN_ESCAPE,
                                                        buffer, sizeof buffer, &length);
                                   })) &&
        length > 0) {
      escape.assign(buffer, std::min<std::size_t>(static_cast<std::size_t>(length) / 2, 7));
    }
    handles.search_pattern_escape = std::move(escape);
  }
  return *handles.search_pattern_escape;
}

void ThrowTimedOut(Session& session, SQLRETURN rc, std::string_view operation) {
  throw DatabaseError(
      operation, Succeeded(rc) ? SQL_ERROR : rc,
      {{"HYT00", 0, fmt::format("Query timed out after {} s.", session.QueryTimeout())}});
}

void ThrowCallError(Session& session, SQLRETURN rc, SQLSMALLINT handle_type, SQLHANDLE handle,
                    std::string_view operation, bool stopped_by_watchdog) {
  std::vector<DiagnosticRecord> records = ReadDiagnostics(handle_type, handle);
  // HYT00 and HYT01: the driver's own query or connection timeout.
  const bool timed_out =
      stopped_by_watchdog || std::any_of(records.begin(), records.end(), [](const auto& r) {
        return r.sql_state == "HYT00" || r.sql_state == "HYT01";
      });
  if (!timed_out) throw DatabaseError(operation, rc, std::move(records));
  ThrowTimedOut(session, rc, operation);
}

SQLRETURN Execute(Session& session, SQLHSTMT statement, std::string_view text) {
  const bool narrow = SessionAccess::Of(session).narrow_statements;
  StatementText prepared = PrepareStatementText(text, narrow);
  return WatchedCall(session, statement, narrow ? "SQLExecDirect" : "SQLExecDirectW",
                     [&] { return CallExecDirect(statement, prepared); });
}

bool SupportsFunction(Session& session, SQLUSMALLINT function_id) {
  SQLHDBC connection = ConnectionOf(session);
  SQLUSMALLINT supported = SQL_FALSE;
  if (!Succeeded(WatchedUnchecked(session, SQL_NULL_HSTMT, "SQLGetFunctions", [&] {
        return SQLGetFunctions(connection, function_id, &supported);
      })))
    return false;
  return supported == SQL_TRUE;
}

}  // namespace odbc
}  // namespace dalvex
