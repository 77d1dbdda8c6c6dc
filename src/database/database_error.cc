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

}  // namespace dalvex
