// ResultSet: a forward-only, read-only cursor over the rows of one statement.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "database/civil_time.h"
#include "database/db_value.h"

namespace dalvex {

class Session;

// How a result set brings rows from the driver.
enum class FetchMode {
  // One row per fetch, each field read with SQLGetData when it is first asked for (see Value
  // for reading a field in two forms).
  kFieldByField,
  // Blocks of rows into bound column arrays, for long reads. Numbers and timestamps are
  // always bound; texts whose size the driver bounds are bound where the driver lets a
  // truncated value be read again. The rest is read field by field. Value and Timestamp read
  // every column; Text reads a bound column other than a wide text only where the driver
  // allows SQLGetData on bound columns, and raises std::logic_error elsewhere.
  kBoundColumns,
};

// Lives on a Session that stays open for the result set's whole life; used by the thread
// that holds the session's lease. Driver failures raise DatabaseError.
class ResultSet {
 public:
  explicit ResultSet(Session& session);
  ~ResultSet();
  ResultSet(const ResultSet&) = delete;
  ResultSet& operator=(const ResultSet&) = delete;

  // Runs `statement` (UTF-8) and moves to the first row. Returns false when the statement
  // produced no result set at all.
  bool Open(std::string_view statement, FetchMode mode = FetchMode::kFieldByField);
  // Frees the statement; also done by the destructor.
  void Close() noexcept;

  std::uint16_t ColumnCount() const;
  // True when there is no current row (also right after opening an empty result).
  bool IsEOF() const;
  // Rows that have been the current row so far.
  std::uint64_t RowsFetched() const;
  void MoveNext();

  // The field of the current row in the column's default kind. Column indices count from 0.
  // A repeated read of a field in the same row gives the same value. Timestamp reads through
  // Value, so the two go together on every column, as do Value and Text on a wide-text column.
  // Text of any other column asks the driver again: SQLite reads the field anew, but psqlODBC
  // has nothing left for a second read of an unbound field, which then gets no real value (an
  // empty text, 0 or a zeroed date).
  const DbValue& Value(std::uint16_t column);
  // The field as a timestamp: a datetime column's value, or a text column's value in one of
  // the forms of ParseTimestampText. Nothing for NULL, for a text in no such form and for every
  // other column type, which the driver is never asked to convert (psqlODBC turns any value
  // into today's date).
  std::optional<DbTimestamp> Timestamp(std::uint16_t column);
  // The field as the driver's text; NULL gives an empty text.
  std::u16string Text(std::uint16_t column);

  // The inner loop of long reads: a bound numeric field of the current row as the float it
  // becomes in a host's vector, without building a DbValue. kOther when the column is not a
  // bound number; read it with Value then.
  enum class NumberField { kNumber, kNull, kOther };
  NumberField BoundNumber(std::uint16_t column, float& number);

  // A bound numeric column read straight from its block buffer, for loops over many rows:
  // Read gives what BoundNumber gives for the row of the block that BlockRow names.
  class NumberColumn {
   public:
    NumberField Read(std::size_t block_row, float& number) const {
      if (indicators_[block_row] == kNullIndicator) return NumberField::kNull;
      const unsigned char* element = data_ + block_row * 8;
      if (real_) {
        double value;
        std::memcpy(&value, element, sizeof value);
        number = static_cast<float>(value);
      } else {
        std::int64_t value;
        std::memcpy(&value, element, sizeof value);
        number = static_cast<float>(value);
      }
      return NumberField::kNumber;
    }

   private:
    friend class ResultSet;
    static constexpr std::int64_t kNullIndicator = -1;  // SQL_NULL_DATA
    const unsigned char* data_ = nullptr;               // 8 bytes per row
    const std::int64_t* indicators_ = nullptr;
    bool real_ = false;
  };
  // Nothing when `column` is not a bound number. Valid until the result set closes.
  std::optional<NumberColumn> BoundNumberColumn(std::uint16_t column) const;
  // The current row's place in its block.
  std::size_t BlockRow() const;

  // Turns timestamps of this result into seconds; remembers the last hour it saw.
  CivilTimeConverter& time_converter() { return time_converter_; }

  struct Impl;

 private:
  // The catalog calls hand over statements they executed (result_set_internal.h).
  friend struct ResultSetAccess;
  std::unique_ptr<Impl> impl_;
  CivilTimeConverter time_converter_;
};

}  // namespace dalvex
