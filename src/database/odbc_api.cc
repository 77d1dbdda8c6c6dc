/*
 * Wraps the ODBC calls that need text conversion or error collection: reading diagnostic records,
 * preparing statement text, SQLExecDirect and SQLColumns in narrow or wide form, classifying
 * conversion failures and allocating an ODBC 3 environment. The Call functions return the driver's
 * SQLRETURN unchecked; Check and ThrowError turn a failure into a DatabaseError that carries every
 * record still held by the handle.
 */
#include "database/odbc_api.h"

#include <fmt/format.h>

#include <algorithm>

#include "common/orsel_error.h"
#include "common/utf8_text.h"
#include "platform/utf16.h"

namespace dalvex::odbc {

std::vector<DiagnosticRecord> ReadDiagnostics(SQLSMALLINT handle_type, SQLHANDLE handle) {
  std::vector<DiagnosticRecord> records;
  // No handle, no records: DatabaseError then describes the failure by operation and return code.
  if (handle == SQL_NULL_HANDLE) return records;
  // Records are numbered from 1; the loop ends at the first number the driver does not answer with
  // success, normally SQL_NO_DATA after the last record.
  for (SQLSMALLINT number = 1;; ++number) {
    // Five state characters and their terminator.
    char16_t state[6] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    std::u16string message(512, u'\0');
    SQLRETURN rc = SQLGetDiagRecW(handle_type, handle, number, Wide(state), &native, Wide(message),
                                  static_cast<SQLSMALLINT>(message.size()), &length);
    // A truncated message reports its full length in characters; the buffer grows to that length
    // plus the terminator and the record is read again, so a length of 700 gives a buffer of 701.
    if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(message.size())) {
      message.assign(static_cast<std::size_t>(length) + 1, u'\0');
      rc = SQLGetDiagRecW(handle_type, handle, number, Wide(state), &native, Wide(message),
                          static_cast<SQLSMALLINT>(message.size()), &length);
    }
    if (!Succeeded(rc)) break;
    // Cuts the NUL padding; the minimum keeps a length larger than the buffer from growing the
    // string.
    message.resize(std::min<std::size_t>(static_cast<std::size_t>(length), message.size()));
    records.push_back({platform::ToUtf8(std::u16string_view(state, 5)),
                       static_cast<std::int32_t>(native), platform::ToUtf8(message)});
  }
  return records;
}

void ThrowError(SQLRETURN rc, SQLSMALLINT handle_type, SQLHANDLE handle,
                std::string_view operation) {
  // The diagnostics are read before the throw, while the handle still holds them.
  throw DatabaseError(operation, rc, ReadDiagnostics(handle_type, handle));
}

StatementText PrepareStatementText(std::string_view text, bool narrow) {
  // Checked first, so a rejected statement never reaches the driver.
  if (const std::optional<std::string> problem = StatementTextProblem(text))
    throw orsel_error(fmt::format("The statement {}; it is not sent.", *problem));
  StatementText prepared;
  prepared.narrow = narrow;
  if (narrow) {
    prepared.bytes = text;
  } else if (std::optional<std::u16string> units = platform::ExactUtf16(text)) {
    prepared.units = std::move(*units);
  } else {
    throw orsel_error("The statement cannot be converted to UTF-16; it is not sent.");
  }
  return prepared;
}

SQLRETURN CallExecDirect(SQLHSTMT statement, StatementText& text) {
  if (text.narrow) {
    // SQL_NTS makes the driver read up to the first NUL, which is why PrepareStatementText refuses
    // texts that hold one.
    return SQLExecDirect(statement, reinterpret_cast<SQLCHAR*>(text.bytes.data()), SQL_NTS);
  }
  return SQLExecDirectW(statement, Wide(text.units), SQL_NTS);
}

namespace {

// A catalog argument as the call takes it: null for "any", else a text with its length.
template <typename Text, typename Unit>
struct CatalogArgument {
  std::optional<Text> text;
  // Nothing becomes a null pointer of length 0, which the catalog call takes as "any".
  Unit* data() { return text ? reinterpret_cast<Unit*>(text->data()) : nullptr; }
  // The length counts code units: bytes for the narrow form, UTF-16 units for the wide one.
  SQLSMALLINT length() const { return text ? static_cast<SQLSMALLINT>(text->size()) : 0; }
};

using NarrowArgument = CatalogArgument<std::string, SQLCHAR>;
using WideArgument = CatalogArgument<std::u16string, SQLWCHAR>;

NarrowArgument ToNarrow(const std::optional<std::u16string>& text) {
  if (!text) return {};
  return {platform::ToUtf8(*text)};
}

}  // namespace

SQLRETURN CallColumns(SQLHSTMT statement, const std::optional<std::u16string>& catalog,
                      const std::optional<std::u16string>& schema,
                      const std::optional<std::u16string>& table,
                      const std::optional<std::u16string>& column, bool narrow) {
  if (narrow) {
    NarrowArgument c = ToNarrow(catalog), s = ToNarrow(schema), t = ToNarrow(table),
                   n = ToNarrow(column);
    return SQLColumns(statement, c.data(), c.length(), s.data(), s.length(), t.data(), t.length(),
                      n.data(), n.length());
  }
  // The optional texts are copied, so data() can hand out the non-const pointers the call takes.
  WideArgument c{catalog}, s{schema}, t{table}, n{column};
  return SQLColumnsW(statement, c.data(), c.length(), s.data(), s.length(), t.data(), t.length(),
                     n.data(), n.length());
}

bool IsConversionFailure(const DatabaseError& error) {
  // 22018: invalid character value for the cast; 22007: invalid date-time format; 07006:
  // restricted data type attribute violation (no such conversion); 22003 and 22008: the value
  // does not fit the requested type.
  for (const DiagnosticRecord& record : error.records()) {
    const std::string& s = record.sql_state;
    if (s == "22018" || s == "22007" || s == "07006" || s == "22003" || s == "22008") return true;
  }
  return false;
}

EnvironmentHandle AllocateEnvironment() {
  EnvironmentHandle environment = EnvironmentHandle::Allocate(SQL_HANDLE_ENV, SQL_NULL_HANDLE);
  // The version travels as an integer in the pointer argument; it has to be set before any
  // connection is allocated from this environment.
  const SQLRETURN rc =
      SQLSetEnvAttr(environment.get(), SQL_ATTR_ODBC_VERSION,
                    reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_OV_ODBC3)), 0);
  Check(rc, SQL_HANDLE_ENV, environment.get(), "SQLSetEnvAttr");
  return environment;
}

}  // namespace dalvex::odbc
