#include "database/database_error.h"

#include <fmt/format.h>

#include <utility>

#include "platform/lenient_text.h"

namespace dalvex {
namespace {

std::string Describe(std::string_view operation, std::int16_t return_code,
                     const std::vector<DiagnosticRecord>& records) {
  std::string text;
  for (const DiagnosticRecord& record : records) {
    const std::string_view message = TrimWhiteSpace(record.message);
    if (message.empty()) continue;
    if (!text.empty()) text += '\n';
    text += message;
  }
  // A failure without diagnostics still has to say something useful.
  if (text.empty()) text = fmt::format("{} failed with return code {}.", operation, return_code);
  return text;
}

}  // namespace

DatabaseError::DatabaseError(std::string_view operation, std::int16_t return_code,
                             std::vector<DiagnosticRecord> records)
    : std::runtime_error(Describe(operation, return_code, records)),
      operation_(operation),
      return_code_(return_code),
      records_(std::move(records)) {}

bool DatabaseError::HasSqlState(std::string_view sql_state) const {
  for (const DiagnosticRecord& record : records_) {
    if (record.sql_state == sql_state) return true;
  }
  return false;
}

bool DatabaseError::IsConnectionLost() const {
  for (const DiagnosticRecord& record : records_) {
    const std::string& state = record.sql_state;
    // Class 08 is the standard's connection exception. PostgreSQL ends the sessions of a server
    // that shuts down or restarts with 57P01 to 57P03. MySQL-family drivers report a server
    // that went away, a connection lost mid-query (2006, 2013) and MariaDB's client a write to a
    // closed socket ("Write error: Broken pipe", 5014) under the general HY000.
    if (state.rfind("08", 0) == 0 || state == "57P01" || state == "57P02" || state == "57P03")
      return true;
    if (state == "HY000" &&
        (record.native_code == 2006 || record.native_code == 2013 || record.native_code == 5014))
      return true;
  }
  return false;
}

}  // namespace dalvex
