#include "database/result_set.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "database/result_set_internal.h"
#include "database/session_handles.h"
#include "database/sql_type_map.h"
#include "database/timestamp_text.h"

namespace dalvex {
namespace {

using odbc::FetchForm;

constexpr SQLULEN kMaxRowsPerBlock = 1000;
constexpr std::size_t kMaxBlockBytes = std::size_t{4} << 20;
// Longer texts are read field by field, so that a block stays small.
constexpr SQLULEN kMaxBoundTextChars = 1024;
constexpr std::size_t kTextChunkUnits = 1024;

SQLSMALLINT CType(FetchForm form) {
  switch (form) {
    case FetchForm::kInteger:
      return SQL_C_SBIGINT;
    case FetchForm::kReal:
      return SQL_C_DOUBLE;
    case FetchForm::kNarrowText:
      return SQL_C_CHAR;
    case FetchForm::kWideText:
      return SQL_C_WCHAR;
    case FetchForm::kTimestamp:
      return SQL_C_TYPE_TIMESTAMP;
    case FetchForm::kBinary:
      return SQL_C_BINARY;
    case FetchForm::kNone:
      break;
  }
  return SQL_C_WCHAR;
}

DbTimestamp FromOdbc(const SQL_TIMESTAMP_STRUCT& t) {
  return {static_cast<std::int16_t>(t.year),     t.month, t.day, t.hour, t.minute, t.second,
          static_cast<std::uint32_t>(t.fraction)};
}

}  // namespace

struct ResultSet::Impl {
  struct Column {
    SQLSMALLINT sql_type = 0;
    SQLULEN size = 0;
    odbc::TypeMapping mapping{DbKind::kUnrecognised, FetchForm::kNone};

    // Bound columns: one element per row of the block, and its length or NULL indicator.
    bool bound = false;
    SQLLEN element_bytes = 0;
    std::vector<std::int64_t> data;  // int64 elements keep every C type aligned
    std::vector<SQLLEN> indicators;

    // The read of the current row, valid while its row number is the current one.
    std::uint64_t value_row = 0;
    DbValue value;

    const char* Element(SQLULEN row) const {
      return reinterpret_cast<const char*>(data.data()) + row * element_bytes;
    }
  };

  Session* session = nullptr;
  odbc::StatementHandle statement;
  std::vector<Column> columns;

  SQLULEN block_rows = 1;  // rows per fetch
  SQLULEN rows_in_block = 0;
  SQLULEN row_in_block = 0;
  std::vector<SQLUSMALLINT> row_status;
  // With more than one row per block, SQLGetData first needs SQLSetPos onto the row.
  SQLULEN positioned_row = 0;  // 1-based position in the block; 0 for none
  // The driver lets SQLGetData read bound columns of any row of a block.
  bool getdata_on_bound = false;

  bool eof = true;
  std::uint64_t row_number = 0;  // the current row, counted from 1; keys the reads above
  std::uint64_t rows_fetched = 0;

  SQLHSTMT handle() const { return statement.get(); }

  void Describe(FetchMode mode);
  void Bind();
  void FetchBlock();
  void EnterRow();
  void PositionForGetData();
  SQLRETURN GetData(std::uint16_t column, SQLSMALLINT c_type, void* buffer, SQLLEN length,
                    SQLLEN* indicator);
  template <typename Unit>
  bool GetText(std::uint16_t column, SQLSMALLINT c_type, std::basic_string<Unit>& text);
  bool GetBytes(std::uint16_t column, std::vector<unsigned char>& bytes);
  void DecodeBound(Column& c, std::uint16_t column, DbValue& value);
  void FetchValue(Column& c, std::uint16_t column, DbValue& value);
  Column& At(std::uint16_t column);
};

void ResultSet::Impl::Describe(FetchMode mode) {
  SQLSMALLINT count = 0;
  // Answered by the driver from what the statement returned, except by one that describes
  // results on demand: watched like the statement.
  odbc::WatchedCall(*session, handle(), "SQLNumResultCols",
                    [&] { return SQLNumResultCols(handle(), &count); });
  columns.assign(static_cast<std::size_t>(std::max<SQLSMALLINT>(count, 0)), Column{});
  for (SQLSMALLINT i = 0; i < count; ++i) {
    Column& c = columns[static_cast<std::size_t>(i)];
    SQLSMALLINT digits = 0;
    SQLSMALLINT nullable = 0;
    // psqlODBC refuses a null name buffer; the name itself is not needed.
    char16_t name[64];
    SQLSMALLINT name_length = 0;
    odbc::WatchedCall(*session, handle(), "SQLDescribeColW", [&] {
      return SQLDescribeColW(handle(), static_cast<SQLUSMALLINT>(i + 1), odbc::Wide(name),
                             static_cast<SQLSMALLINT>(std::size(name)), &name_length, &c.sql_type,
                             &c.size, &digits, &nullable);
    });
    c.mapping = odbc::MapSqlType(c.sql_type);
  }
  if (mode != FetchMode::kBoundColumns || columns.empty()) return;

  const SQLUINTEGER extensions = odbc::GetDataExtensions(*session);
  // Unbound columns may sit before bound ones and be read in any order.
  const bool any_column =
      (extensions & SQL_GD_ANY_COLUMN) != 0 && (extensions & SQL_GD_ANY_ORDER) != 0;
  const bool block_getdata = any_column && (extensions & SQL_GD_BLOCK) != 0 &&
                             !SessionAccess::Of(*session).block_getdata_broken &&
                             (extensions & SQL_GD_BOUND) != 0 &&
                             odbc::SupportsFunction(*session, SQL_API_SQLSETPOS);
  bool all_bound = true;
  std::size_t row_bytes = 0;
  for (Column& c : columns) {
    switch (c.mapping.form) {
      case FetchForm::kInteger:
      case FetchForm::kReal:
        c.bound = true;
        c.element_bytes = 8;
        break;
      case FetchForm::kTimestamp:
        c.bound = true;
        c.element_bytes = sizeof(SQL_TIMESTAMP_STRUCT);
        break;
      case FetchForm::kWideText:
      case FetchForm::kNarrowText: {
        // A declared size is not always kept (SQLite ignores it; an unconstrained NUMERIC
        // has none), so a text is bound only where a truncated value can be read again.
        const SQLULEN units = c.mapping.form == FetchForm::kWideText ? 2 * c.size + 1 : c.size + 3;
        c.bound = block_getdata && c.size > 0 && c.size <= kMaxBoundTextChars;
        c.element_bytes = static_cast<SQLLEN>(
            units * (c.mapping.form == FetchForm::kWideText ? sizeof(char16_t) : 1));
        break;
      }
      case FetchForm::kBinary:
      case FetchForm::kNone:
        c.bound = false;
        break;
    }
    if (c.bound) {
      row_bytes += static_cast<std::size_t>(c.element_bytes) + sizeof(SQLLEN);
    } else {
      all_bound = false;
    }
  }
  if (all_bound || block_getdata) {
    block_rows = std::clamp<SQLULEN>(kMaxBlockBytes / std::max<std::size_t>(row_bytes, 1), 1,
                                     kMaxRowsPerBlock);
  } else if (!any_column) {
    // Without those extensions SQLGetData may only follow the last bound column.
    for (Column& c : columns) c.bound = false;
  }
  getdata_on_bound = block_getdata;
}

void ResultSet::Impl::Bind() {
  row_status.assign(block_rows, SQL_ROW_NOROW);
  if (block_rows > 1) {
    odbc::Check(SQLSetStmtAttrW(handle(), SQL_ATTR_ROW_ARRAY_SIZE,
                                reinterpret_cast<SQLPOINTER>(block_rows), SQL_IS_UINTEGER),
                SQL_HANDLE_STMT, handle(), "SQLSetStmtAttrW");
  }
  odbc::Check(SQLSetStmtAttrW(handle(), SQL_ATTR_ROW_STATUS_PTR, row_status.data(), 0),
              SQL_HANDLE_STMT, handle(), "SQLSetStmtAttrW");
  odbc::Check(SQLSetStmtAttrW(handle(), SQL_ATTR_ROWS_FETCHED_PTR, &rows_in_block, 0),
              SQL_HANDLE_STMT, handle(), "SQLSetStmtAttrW");
  for (std::size_t i = 0; i < columns.size(); ++i) {
    Column& c = columns[i];
    if (!c.bound) continue;
    const std::size_t bytes = static_cast<std::size_t>(c.element_bytes) * block_rows;
    c.data.assign((bytes + 7) / 8, 0);
    c.indicators.assign(block_rows, 0);
    odbc::Check(SQLBindCol(handle(), static_cast<SQLUSMALLINT>(i + 1), CType(c.mapping.form),
                           c.data.data(), c.element_bytes, c.indicators.data()),
                SQL_HANDLE_STMT, handle(), "SQLBindCol");
  }
}

void ResultSet::Impl::FetchBlock() {
  row_in_block = 0;
  positioned_row = 0;
  rows_in_block = 0;
  const SQLRETURN rc =
      odbc::WatchedCall(*session, handle(), "SQLFetch", [this] { return SQLFetch(handle()); });
  if (rc == SQL_NO_DATA) {
    eof = true;
    return;
  }
  // A row whose bound values could not be delivered is a failure of the read, like any other.
  for (SQLULEN i = 0; i < rows_in_block; ++i) {
    if (row_status[i] == SQL_ROW_ERROR)
      odbc::ThrowError(SQL_ERROR, SQL_HANDLE_STMT, handle(), "SQLFetch");
  }
  eof = rows_in_block == 0;
}

void ResultSet::Impl::EnterRow() {
  if (eof) return;
  ++row_number;
  ++rows_fetched;
}

void ResultSet::Impl::PositionForGetData() {
  if (block_rows == 1 || positioned_row == row_in_block + 1) return;
  odbc::Check(SQLSetPos(handle(), static_cast<SQLSETPOSIROW>(row_in_block + 1), SQL_POSITION,
                        SQL_LOCK_NO_CHANGE),
              SQL_HANDLE_STMT, handle(), "SQLSetPos");
  positioned_row = row_in_block + 1;
}

ResultSet::Impl::Column& ResultSet::Impl::At(std::uint16_t column) {
  if (column >= columns.size()) {
    throw std::out_of_range("Column index " + std::to_string(column) + " is out of range.");
  }
  if (eof) {
    throw DatabaseError("ResultSet", SQL_ERROR, {{"24000", 0, "There is no current row."}});
  }
  return columns[column];
}

SQLRETURN ResultSet::Impl::GetData(std::uint16_t column, SQLSMALLINT c_type, void* buffer,
                                   SQLLEN length, SQLLEN* indicator) {
  PositionForGetData();
  return odbc::Check(SQLGetData(handle(), static_cast<SQLUSMALLINT>(column + 1), c_type, buffer,
                                length, indicator),
                     SQL_HANDLE_STMT, handle(), "SQLGetData");
}

// Reads a whole text in chunks; false for NULL. A driver that cannot say how much is left
// (SQL_NO_TOTAL) fills each chunk, and the last chunk says so by fitting.
template <typename Unit>
bool ResultSet::Impl::GetText(std::uint16_t column, SQLSMALLINT c_type,
                              std::basic_string<Unit>& text) {
  text.clear();
  Unit chunk[kTextChunkUnits];
  constexpr SQLLEN kCapacity = sizeof chunk - sizeof(Unit);  // bytes before the terminator
  for (;;) {
    SQLLEN indicator = 0;
    const SQLRETURN rc = GetData(column, c_type, chunk, sizeof chunk, &indicator);
    if (rc == SQL_NO_DATA) return true;  // the rest of a value read in parts
    if (indicator == SQL_NULL_DATA) return false;
    const bool partial = indicator == SQL_NO_TOTAL || indicator > kCapacity;
    const SQLLEN bytes = partial ? kCapacity : indicator;
    text.append(chunk, static_cast<std::size_t>(bytes) / sizeof(Unit));
    if (!partial) return true;
  }
}

bool ResultSet::Impl::GetBytes(std::uint16_t column, std::vector<unsigned char>& bytes) {
  bytes.clear();
  unsigned char chunk[4096];
  for (;;) {
    SQLLEN indicator = 0;
    const SQLRETURN rc = GetData(column, SQL_C_BINARY, chunk, sizeof chunk, &indicator);
    if (rc == SQL_NO_DATA) return true;
    if (indicator == SQL_NULL_DATA) return false;
    const bool partial = indicator == SQL_NO_TOTAL || indicator > SQLLEN{sizeof chunk};
    const SQLLEN count = partial ? SQLLEN{sizeof chunk} : indicator;
    bytes.insert(bytes.end(), chunk, chunk + count);
    if (!partial) return true;
  }
}

void ResultSet::Impl::DecodeBound(Column& c, std::uint16_t column, DbValue& value) {
  const SQLLEN indicator = c.indicators[row_in_block];
  if (indicator == SQL_NULL_DATA) {
    value.kind = DbKind::kNull;
    return;
  }
  const char* element = c.Element(row_in_block);
  value.missing = false;
  switch (c.mapping.form) {
    case FetchForm::kInteger: {
      std::int64_t number;
      std::memcpy(&number, element, sizeof number);
      value.integer = number;
      value.kind = odbc::IntegerKind(c.mapping.kind, number);
      return;
    }
    case FetchForm::kReal:
      std::memcpy(&value.real, element, sizeof value.real);
      value.kind = c.mapping.kind;
      return;
    case FetchForm::kTimestamp: {
      SQL_TIMESTAMP_STRUCT t;
      std::memcpy(&t, element, sizeof t);
      value.timestamp = FromOdbc(t);
      value.kind = DbKind::kDate;
      return;
    }
    case FetchForm::kWideText:
      if (indicator == SQL_NO_TOTAL || indicator > c.element_bytes - 2) break;  // truncated
      value.wide.assign(reinterpret_cast<const char16_t*>(element),
                        static_cast<std::size_t>(indicator) / 2);
      value.kind = DbKind::kWString;
      return;
    case FetchForm::kNarrowText:
      if (indicator == SQL_NO_TOTAL || indicator > c.element_bytes - 1) break;  // truncated
      value.narrow.assign(element, static_cast<std::size_t>(indicator));
      value.kind = DbKind::kAString;
      return;
    default:
      break;
  }
  FetchValue(c, column, value);
}

void ResultSet::Impl::FetchValue(Column& c, std::uint16_t column, DbValue& value) {
  value.missing = false;
  value.kind = c.mapping.kind;
  SQLLEN indicator = 0;
  try {
    switch (c.mapping.form) {
      case FetchForm::kInteger: {
        SQLBIGINT number = 0;
        GetData(column, SQL_C_SBIGINT, &number, 0, &indicator);
        value.integer = number;
        value.kind = odbc::IntegerKind(c.mapping.kind, number);
        break;
      }
      case FetchForm::kReal:
        GetData(column, SQL_C_DOUBLE, &value.real, 0, &indicator);
        break;
      case FetchForm::kTimestamp: {
        SQL_TIMESTAMP_STRUCT t{};
        GetData(column, SQL_C_TYPE_TIMESTAMP, &t, sizeof t, &indicator);
        value.timestamp = FromOdbc(t);
        break;
      }
      case FetchForm::kWideText:
        if (!GetText(column, SQL_C_WCHAR, value.wide)) indicator = SQL_NULL_DATA;
        break;
      case FetchForm::kNarrowText:
        if (!GetText(column, SQL_C_CHAR, value.narrow)) indicator = SQL_NULL_DATA;
        break;
      case FetchForm::kBinary:
        if (!GetBytes(column, value.bytes)) indicator = SQL_NULL_DATA;
        break;
      case FetchForm::kNone: {
        // Only whether there is a value matters. The type goes first, so that the entry about
        // it names this column's type even when the probe cannot convert the value.
        value.sql_type = c.sql_type;
        char16_t probe[2];
        GetData(column, SQL_C_WCHAR, probe, sizeof probe, &indicator);
        break;
      }
    }
  } catch (const DatabaseError& error) {
    if (!odbc::IsConversionFailure(error)) throw;
    value.missing = true;
    return;
  }
  if (indicator == SQL_NULL_DATA) value.kind = DbKind::kNull;
}

ResultSet::ResultSet(Session& session) : impl_(std::make_unique<Impl>()) {
  impl_->session = &session;
}

ResultSet::~ResultSet() { Close(); }

bool ResultSet::Open(std::string_view statement, FetchMode mode) {
  Close();
  Impl& impl = *impl_;
  impl.statement = odbc::NewStatement(*impl.session);
  const SQLRETURN rc = odbc::Execute(*impl.session, impl.handle(), statement);
  impl.Describe(mode);
  if (rc == SQL_NO_DATA || impl.columns.empty()) {
    Close();
    return false;
  }
  impl.Bind();
  impl.eof = false;
  impl.FetchBlock();
  impl.EnterRow();
  return true;
}

void ResultSet::Close() noexcept {
  Impl& impl = *impl_;
  // Closing a server-side cursor (psqlODBC's declare/fetch) is a round trip.
  if (impl.statement) {
    odbc::WatchedQuietly(*impl.session, impl.handle(),
                         [&] { return SQLFreeStmt(impl.handle(), SQL_CLOSE); });
  }
  impl.statement.Reset();
  impl.columns.clear();
  impl.block_rows = 1;
  impl.rows_in_block = impl.row_in_block = impl.positioned_row = 0;
  impl.eof = true;
  impl.getdata_on_bound = false;
}

std::uint16_t ResultSet::ColumnCount() const {
  return static_cast<std::uint16_t>(impl_->columns.size());
}

bool ResultSet::IsEOF() const { return impl_->eof; }

std::uint64_t ResultSet::RowsFetched() const { return impl_->rows_fetched; }

void ResultSet::MoveNext() {
  Impl& impl = *impl_;
  if (impl.eof) return;
  if (++impl.row_in_block >= impl.rows_in_block) impl.FetchBlock();
  impl.EnterRow();
}

const DbValue& ResultSet::Value(std::uint16_t column) {
  Impl& impl = *impl_;
  Impl::Column& c = impl.At(column);
  if (c.value_row != impl.row_number) {
    if (c.bound) {
      impl.DecodeBound(c, column, c.value);
    } else {
      impl.FetchValue(c, column, c.value);
    }
    c.value_row = impl.row_number;
  }
  return c.value;
}

ResultSet::NumberField ResultSet::BoundNumber(std::uint16_t column, float& number) {
  if (impl_->eof) return NumberField::kOther;
  const std::optional<NumberColumn> bound = BoundNumberColumn(column);
  return bound ? bound->Read(impl_->row_in_block, number) : NumberField::kOther;
}

std::optional<ResultSet::NumberColumn> ResultSet::BoundNumberColumn(std::uint16_t column) const {
  static_assert(sizeof(SQLLEN) == sizeof(std::int64_t) && SQL_NULL_DATA == -1);
  const Impl& impl = *impl_;
  if (column >= impl.columns.size()) return std::nullopt;
  const Impl::Column& c = impl.columns[column];
  const FetchForm form = c.mapping.form;
  if (!c.bound || (form != FetchForm::kReal && form != FetchForm::kInteger)) return std::nullopt;
  NumberColumn view;
  view.data_ = reinterpret_cast<const unsigned char*>(c.data.data());
  view.indicators_ = reinterpret_cast<const std::int64_t*>(c.indicators.data());
  view.real_ = form == FetchForm::kReal;
  return view;
}

std::size_t ResultSet::BlockRow() const { return impl_->row_in_block; }

std::optional<DbTimestamp> ResultSet::Timestamp(std::uint16_t column) {
  // Only datetime and text columns can hold a timestamp; the driver is not asked to convert
  // anything else. Texts are parsed here from the field's cached Value: drivers' conversions
  // of text cannot be trusted, and a SQLGetData of its own would leave psqlODBC with nothing
  // of the field for a later Value.
  switch (impl_->At(column).mapping.form) {
    case FetchForm::kTimestamp:
    case FetchForm::kWideText:
    case FetchForm::kNarrowText:
      break;
    default:
      return std::nullopt;
  }
  const DbValue& value = Value(column);
  if (value.missing) return std::nullopt;
  switch (value.kind) {
    case DbKind::kDate:
      return value.timestamp;
    case DbKind::kString:
    case DbKind::kWString:
      return ParseTimestampText(value.wide);
    case DbKind::kAString:
      return ParseTimestampText(value.narrow);
    default:
      return std::nullopt;
  }
}

std::u16string ResultSet::Text(std::uint16_t column) {
  Impl& impl = *impl_;
  Impl::Column& c = impl.At(column);
  if (c.mapping.form == FetchForm::kWideText) {
    const DbValue& value = Value(column);
    return value.kind == DbKind::kWString ? value.wide : std::u16string();
  }
  if (c.bound && !impl.getdata_on_bound) {
    throw std::logic_error("A bound column cannot be read as text with this driver.");
  }
  std::u16string text;
  impl.GetText(column, SQL_C_WCHAR, text);
  return text;
}

struct ResultSetAccess {
  static ResultSet::Impl& Of(ResultSet& result) { return *result.impl_; }
};

namespace odbc {

void AdoptStatement(ResultSet& result, StatementHandle statement) {
  result.Close();
  ResultSet::Impl& impl = ResultSetAccess::Of(result);
  impl.statement = std::move(statement);
  impl.Describe(FetchMode::kFieldByField);
  impl.Bind();
  impl.eof = impl.columns.empty();
  if (!impl.eof) impl.FetchBlock();
  impl.EnterRow();
}

}  // namespace odbc
}  // namespace dalvex
