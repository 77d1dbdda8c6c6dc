/*
 * Reads the history table's main statement through raw ODBC with column-wise bound arrays, and
 * resamples the rows onto SampleTimes with the last value held. ExecuteDirect converts the text to
 * UTF-16 and runs it. RunBound then sets a 1000-row array size, binds the time column and every
 * value column as doubles, and fetches block by block until the data ends or a row lies past the
 * last sample. DaysFromCivil turns each timestamp into seconds since 1970 without the C time
 * functions.
 */
#include "bound_client.h"

#include <algorithm>
#include <vector>

#include "platform/utf16.h"

namespace dalvex::bench {
namespace {

// Days since 1970-01-01 in the proleptic Gregorian calendar. For 1970-01-01: y becomes 1969, era
// 4, yoe 369, doy 306, doe 135,080, and 584,388 + 135,080 - 719,468 = 0.
std::int64_t DaysFromCivil(int y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097LL + static_cast<std::int64_t>(doe) - 719468;
}

}  // namespace

SQLHSTMT ExecuteDirect(odbc::StatementHandle& statement, const std::string& text) {
  std::u16string wide = platform::ExactUtf16(text).value();
  odbc::Check(SQLExecDirectW(statement.get(), odbc::Wide(wide), SQL_NTS), SQL_HANDLE_STMT,
              statement.get(), "SQLExecDirectW");
  return statement.get();
}

// Not inlined, so that callgrind can count the instructions inside it by its name.
[[gnu::noinline]] BoundRead RunBound(Session& session, const HistoryTable& table, int samples) {
  constexpr SQLULEN kBlock = 1000;
  const auto k_columns = static_cast<std::size_t>(table.columns);
  const std::vector<std::int64_t> times = SampleTimes(table, samples);
  const std::size_t n = times.size();
  std::vector<float> matrix(n * k_columns, 0.0f);
  std::vector<SQL_TIMESTAMP_STRUCT> row_times(kBlock);
  std::vector<SQLLEN> time_indicators(kBlock);
  std::vector<double> values(kBlock * k_columns);
  std::vector<SQLLEN> indicators(kBlock * k_columns);
  SQLULEN fetched = 0;
  BoundRead read;

  odbc::StatementHandle statement = odbc::NewStatement(session);
  SQLHSTMT h = ExecuteDirect(statement, MainStatement(table));
  SQLSetStmtAttrW(h, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kBlock), 0);
  SQLSetStmtAttrW(h, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
  SQLBindCol(h, 1, SQL_C_TYPE_TIMESTAMP, row_times.data(), sizeof(SQL_TIMESTAMP_STRUCT),
             time_indicators.data());
  for (std::size_t k = 0; k < k_columns; ++k) {
    // Column-wise binding: column k's values occupy kBlock consecutive slots, so row i of column k
    // is at k * kBlock + i.
    SQLBindCol(h, static_cast<SQLUSMALLINT>(k + 2), SQL_C_DOUBLE, &values[k * kBlock],
               sizeof(double), &indicators[k * kBlock]);
  }
  // Sample 0 stays all zero; rows fill from sample 1 on. This reads times[1], so it needs at least
  // two sample times.
  std::size_t r = 1;
  bool done = false;
  while (!done) {
    const SQLRETURN rc = SQLFetch(h);
    if (rc == SQL_NO_DATA) break;
    odbc::Check(rc, SQL_HANDLE_STMT, h, "SQLFetch");
    read.rows += fetched;
    for (SQLULEN i = 0; i < fetched && !done; ++i) {
      if (time_indicators[i] == SQL_NULL_DATA) continue;
      const SQL_TIMESTAMP_STRUCT& t = row_times[i];
      const std::int64_t seconds =
          DaysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
      if (seconds <= 0) continue;
      // While a row is later than sample r, each passed sample copies the previous one forward,
      // which holds the last value.
      while (seconds > times[r]) {
        if (++r == n) {
          done = true;
          break;
        }
        std::copy_n(&matrix[(r - 1) * k_columns], k_columns, &matrix[r * k_columns]);
      }
      if (done) break;
      // The last row at or before times[r] wins; a NULL value is stored as 0.
      for (std::size_t k = 0; k < k_columns; ++k) {
        matrix[r * k_columns + k] = indicators[k * kBlock + i] == SQL_NULL_DATA
                                        ? 0.0f
                                        : static_cast<float>(values[k * kBlock + i]);
      }
    }
  }
  // Samples after the last row reached hold the final values.
  for (std::size_t later = r + 1; later < n; ++later)
    std::copy_n(&matrix[(later - 1) * k_columns], k_columns, &matrix[later * k_columns]);
  read.last = matrix[(n - 1) * k_columns];
  return read;
}

}  // namespace dalvex::bench
