// The error that the database layer raises when ODBC reports a failure.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace dalvex {

// One diagnostic record of the failing call, in the order the driver gave them.
struct DiagnosticRecord {
  std::string sql_state;  // five characters, e.g. "08001"
  std::int32_t native_code = 0;
  std::string message;  // UTF-8
};

// Carries every diagnostic record of the failing call and that call's return code. what() is
// the messages of all records, one per line, trimmed of surrounding white space.
class DatabaseError : public std::runtime_error {
 public:
  DatabaseError(std::string_view operation, std::int16_t return_code,
                std::vector<DiagnosticRecord> records);

  // The SQLRETURN of the failing call (-1 for SQL_ERROR, -2 for SQL_INVALID_HANDLE).
  std::int16_t return_code() const { return return_code_; }
  const std::vector<DiagnosticRecord>& records() const { return records_; }
  // The ODBC function that failed, e.g. "SQLExecDirectW".
  const std::string& operation() const { return operation_; }

  // True when any record carries `sql_state`.
  bool HasSqlState(std::string_view sql_state) const;

  // True when the failure says the connection to the server is gone (the server restarted,
  // went away or was unreachable): the same statement on a fresh connection may succeed. Some
  // losses only the driver can tell (ConnectionDead, connection_health.h): a proxy's HY000, a
  // connection that the statement watchdog cut off at its timeout.
  bool IsConnectionLost() const;

 private:
  std::string operation_;
  std::int16_t return_code_;
  std::vector<DiagnosticRecord> records_;
};

}  // namespace dalvex
