// CColumns: the columns of a table, as the driver's catalog lists them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "database/result_set.h"

namespace dalvex {

class Session;

// A cursor over the rows of SQLColumns; the fields below hold the current row. The names are
// taken literally, not as search patterns: "Tank_1" does not also list "TankX1".
class CColumns {
 public:
  explicit CColumns(Session& session);

  // Lists the columns of the tables that match; each argument is nothing for "any". Returns
  // false when the driver has no column catalog. Driver failures raise DatabaseError.
  bool Open(std::optional<std::string_view> catalog, std::optional<std::string_view> schema,
            std::optional<std::string_view> table, std::optional<std::string_view> column);

  bool IsEOF() const { return result_.IsEOF(); }
  void MoveNext();
  void Close() noexcept { result_.Close(); }

  // The current row; texts in UTF-8, empty or 0 for NULL.
  std::string table_qualifier;
  std::string table_owner;
  std::string table_name;
  std::string column_name;
  std::int32_t data_type = 0;
  std::string type_name;
  std::int32_t precision = 0;
  std::int32_t length = 0;
  std::int32_t scale = 0;
  std::int32_t radix = 0;
  std::int32_t nullable = 0;
  std::string remarks;

 private:
  void Load();

  Session& session_;
  ResultSet result_;
};

// Whether CColumns::Open on `session` takes "_" and "%" in a name literally: only a driver that
// names a search-pattern escape lets them be escaped; elsewhere they match any characters.
bool CatalogEscapesPatterns(Session& session);

// `name` with the search-pattern characters "_" and "%" and the escape itself escaped.
std::u16string EscapeSearchPattern(std::u16string_view name, std::u16string_view escape);

}  // namespace dalvex
