// The checked seam to the ODBC driver manager: owning handles, wide-text helpers, the calls
// that take text in either form and the one place where a failing SQLRETURN becomes a
// DatabaseError. Only the database layer includes it.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database/database_error.h"

namespace dalvex::odbc {

// unixODBC's SQLWCHAR is a UTF-16 code unit, which lets char16_t text cross unchanged.
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t));

inline SQLWCHAR* Wide(std::u16string& text) { return reinterpret_cast<SQLWCHAR*>(text.data()); }
inline SQLWCHAR* Wide(char16_t* text) { return reinterpret_cast<SQLWCHAR*>(text); }

// SQL_SUCCESS and SQL_SUCCESS_WITH_INFO: the call did its work.
inline bool Succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// Every diagnostic record that `handle` holds now.
std::vector<DiagnosticRecord> ReadDiagnostics(SQLSMALLINT handle_type, SQLHANDLE handle);

// Raises the DatabaseError of a failed call on `handle`.
[[noreturn]] void ThrowError(SQLRETURN rc, SQLSMALLINT handle_type, SQLHANDLE handle,
                             std::string_view operation);

// Raises unless the call succeeded; SQL_NO_DATA counts as an answer and is returned as it is.
inline SQLRETURN Check(SQLRETURN rc, SQLSMALLINT handle_type, SQLHANDLE handle,
                       std::string_view operation) {
  if (Succeeded(rc) || rc == SQL_NO_DATA) return rc;
  ThrowError(rc, handle_type, handle, operation);
}

// A statement as the driver will read it: its UTF-8 bytes for the narrow call, else their
// UTF-16 form. Literals are quoted on the UTF-8 text, so the driver must get exactly that text.
struct StatementText {
  bool narrow = false;
  std::string bytes;     // for SQLExecDirect
  std::u16string units;  // for SQLExecDirectW
};

// `text` (UTF-8) for the narrow call when `narrow`, else for the wide one. Raises orsel_error,
// before anything reaches the driver, when `text` is not well-formed UTF-8 or holds a NUL
// character, where the driver would stop reading it.
StatementText PrepareStatementText(std::string_view text, bool narrow);

// Runs `text` on `statement` with SQLExecDirect or SQLExecDirectW. Returns what the driver
// returned; see odbc::Execute (session_handles.h) for the call with its checks.
SQLRETURN CallExecDirect(SQLHSTMT statement, StatementText& text);

// SQLColumns on `statement`, each argument nothing for a null one; UTF-8 bytes when `narrow`.
// Returns what the driver returned.
SQLRETURN CallColumns(SQLHSTMT statement, const std::optional<std::u16string>& catalog,
                      const std::optional<std::u16string>& schema,
                      const std::optional<std::u16string>& table,
                      const std::optional<std::u16string>& column, bool narrow);

// SQLSTATEs of SQLGetData that say "this value cannot be had in the requested type": an
// answer about the value, not a failure of the connection.
bool IsConversionFailure(const DatabaseError& error);

// Owns one ODBC handle of kind `kType`; freeing it never throws. Parents must outlive children:
// the owners below are members declared in that order.
template <SQLSMALLINT kType>
class Handle {
 public:
  Handle() = default;
  explicit Handle(SQLHANDLE handle) : handle_(handle) {}
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      Reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Reset(); }

  SQLHANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != SQL_NULL_HANDLE; }

  void Reset() noexcept {
    if (handle_ != SQL_NULL_HANDLE) SQLFreeHandle(kType, std::exchange(handle_, nullptr));
  }

  // A new child handle of kind `kType` under `parent` (SQL_NULL_HANDLE for an environment).
  static Handle Allocate(SQLSMALLINT parent_type, SQLHANDLE parent) {
    SQLHANDLE handle = SQL_NULL_HANDLE;
    const SQLRETURN rc = SQLAllocHandle(kType, parent, &handle);
    if (!Succeeded(rc)) ThrowError(rc, parent_type, parent, "SQLAllocHandle");
    return Handle(handle);
  }

 private:
  SQLHANDLE handle_ = nullptr;
};

using EnvironmentHandle = Handle<SQL_HANDLE_ENV>;
using ConnectionHandle = Handle<SQL_HANDLE_DBC>;
using StatementHandle = Handle<SQL_HANDLE_STMT>;

// An ODBC 3 environment.
EnvironmentHandle AllocateEnvironment();

}  // namespace dalvex::odbc
