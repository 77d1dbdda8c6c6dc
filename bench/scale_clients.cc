/*
 * Hand-written ODBC clients, run beside the library so that the benchmark can compare both speed
 * and results. Each read builds one SQL text (several tables joined with UNION ALL), runs it
 * through ExecuteDirect and pulls the rows through BoundBlocks. BoundBlocks binds every result
 * column to an array of kBlock entries, so each SQLFetch moves a whole block of rows. The rows are
 * then turned into the element strings a host would get: floats in their shortest text, quoted
 * texts, or "null". ArrayInsert instead prepares one INSERT over column-wise parameter arrays, and
 * CatalogListing opens its own connection for a single catalog query.
 */
#include "scale_clients.h"

#include <fmt/format.h>

#include <cmath>
#include <ctime>
#include <map>
#include <optional>
#include <stdexcept>
#include <unordered_set>

#include "bound_client.h"
#include "database/row_walker.h"
#include "database/session.h"
#include "database/session_handles.h"
#include "history_table.h"
#include "platform/utf16.h"

namespace dalvex::bench {
namespace {

// Rows per SQLFetch; every bound array is sized to it.
constexpr SQLULEN kBlock = 1000;
// Bytes per text value, including the terminating NUL, so at most 127 characters are kept.
constexpr SQLLEN kTextSize = 128;

// The double read from a REAL column is narrowed back to float before formatting, so fmt prints
// the float's shortest form: a stored 0.1 widens to 0.10000000149011612 but prints as "0.1".
std::string FloatText(double value) { return fmt::format("{}", static_cast<float>(value)); }
std::string TextElement(const std::string& text) { return "\"" + text + "\""; }
const std::string kNull = "null";

// Reads the fields as UTC through timegm, so the local zone plays no part; the fraction field is
// ignored.
std::int64_t Seconds(const SQL_TIMESTAMP_STRUCT& t) {
  std::tm fields{};
  fields.tm_year = t.year - 1900;
  fields.tm_mon = t.month - 1;
  fields.tm_mday = t.day;
  fields.tm_hour = t.hour;
  fields.tm_min = t.minute;
  fields.tm_sec = t.second;
  return timegm(&fields);
}

// Inverse of Seconds through gmtime_r; the fraction stays zero.
SQL_TIMESTAMP_STRUCT Timestamp(std::int64_t seconds) {
  const std::time_t time = seconds;
  std::tm fields{};
  gmtime_r(&time, &fields);
  SQL_TIMESTAMP_STRUCT t{};
  t.year = static_cast<SQLSMALLINT>(fields.tm_year + 1900);
  t.month = static_cast<SQLUSMALLINT>(fields.tm_mon + 1);
  t.day = static_cast<SQLUSMALLINT>(fields.tm_mday);
  t.hour = static_cast<SQLUSMALLINT>(fields.tm_hour);
  t.minute = static_cast<SQLUSMALLINT>(fields.tm_min);
  t.second = static_cast<SQLUSMALLINT>(fields.tm_sec);
  return t;
}

// The rows of an executed statement in blocks of bound column arrays.
class BoundBlocks {
 public:
  enum class Kind { kInteger, kReal, kTime, kText };

  // The driver keeps the address of fetched_ and of each column vector's data. The object
  // therefore has to stay in place, and its vectors keep their size, for as long as the statement
  // is fetched. The binding is column-wise: column c is result column c + 1.
  BoundBlocks(SQLHSTMT statement, std::vector<Kind> kinds)
      : statement_(statement), kinds_(std::move(kinds)) {
    SQLSetStmtAttrW(statement_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kBlock), 0);
    SQLSetStmtAttrW(statement_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched_, 0);
    // columns_ is sized before any binding, so no Column moves after its arrays are handed to the
    // driver.
    columns_.resize(kinds_.size());
    for (std::size_t c = 0; c < kinds_.size(); ++c) {
      Column& column = columns_[c];
      column.indicators.resize(kBlock);
      const auto number = static_cast<SQLUSMALLINT>(c + 1);
      switch (kinds_[c]) {
        case Kind::kInteger:
          column.integers.resize(kBlock);
          SQLBindCol(statement_, number, SQL_C_SBIGINT, column.integers.data(), 8,
                     column.indicators.data());
          break;
        case Kind::kReal:
          column.reals.resize(kBlock);
          SQLBindCol(statement_, number, SQL_C_DOUBLE, column.reals.data(), 8,
                     column.indicators.data());
          break;
        case Kind::kTime:
          column.times.resize(kBlock);
          SQLBindCol(statement_, number, SQL_C_TYPE_TIMESTAMP, column.times.data(),
                     sizeof(SQL_TIMESTAMP_STRUCT), column.indicators.data());
          break;
        case Kind::kText:
          // One flat buffer holds all rows of the block: row r starts at r * kTextSize.
          column.texts.resize(kBlock * kTextSize);
          SQLBindCol(statement_, number, SQL_C_CHAR, column.texts.data(), kTextSize,
                     column.indicators.data());
          break;
      }
    }
  }

  // The next block; false when no row is left.
  bool Fetch() {
    // Fills up to kBlock rows and writes their count into fetched_; any other failure throws
    // through Check.
    const SQLRETURN rc = SQLFetch(statement_);
    if (rc == SQL_NO_DATA) return false;
    odbc::Check(rc, SQL_HANDLE_STMT, statement_, "SQLFetch");
    return true;
  }
  // Only meaningful after Fetch has returned true.
  std::size_t Rows() const { return fetched_; }

  bool IsNull(std::size_t c, std::size_t row) const {
    return columns_[c].indicators[row] == SQL_NULL_DATA;
  }
  // Integer and Real do not look at the indicator; callers check IsNull first where NULL can
  // occur.
  std::int64_t Integer(std::size_t c, std::size_t row) const { return columns_[c].integers[row]; }
  double Real(std::size_t c, std::size_t row) const { return columns_[c].reals[row]; }
  std::int64_t Time(std::size_t c, std::size_t row) const {
    // A NULL time comes back as -1, which SampledHistory skips through its t <= 0 test.
    return IsNull(c, row) ? -1 : Seconds(columns_[c].times[row]);
  }
  std::string Text(std::size_t c, std::size_t row) const {
    if (IsNull(c, row)) return "";
    const char* text = &columns_[c].texts[row * kTextSize];
    // The indicator holds the full length, but the driver keeps only 127 characters plus the NUL.
    // A 200-character value therefore yields its first 127 characters.
    return std::string(text, std::min<std::size_t>(columns_[c].indicators[row], kTextSize - 1));
  }
  // A number as a host gets it: a float, or null.
  std::string Number(std::size_t c, std::size_t row) const {
    return IsNull(c, row) ? kNull : FloatText(Real(c, row));
  }

 private:
  struct Column {
    std::vector<SQLLEN> indicators;
    std::vector<std::int64_t> integers;
    std::vector<double> reals;
    std::vector<SQL_TIMESTAMP_STRUCT> times;
    std::vector<char> texts;
  };
  SQLHSTMT statement_;
  std::vector<Kind> kinds_;
  std::vector<Column> columns_;
  SQLULEN fetched_ = 0;
};

using Kind = BoundBlocks::Kind;

std::string Joined(const std::vector<std::string>& parts, const std::string& separator) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : separator) + part;
  return text;
}

std::vector<std::string> QuotedColumns(const std::vector<std::string>& columns) {
  std::vector<std::string> quoted;
  for (const std::string& column : columns) quoted.push_back(Quoted(column));
  return quoted;
}

}  // namespace

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

// Each table gets one subquery, and each subquery returns its table's index as the first column.
// The union's rows come back in no set order, so that index decides where they land. A table with
// no non-NULL "ts" returns no row, and its elements stay null.
std::vector<std::string> LatestRows(Session& session, const std::vector<std::string>& tables,
                                    int columns) {
  std::string select_list;
  // Every entry begins with ", " so that the list follows the index column.
  for (int k = 0; k < columns; ++k) select_list += fmt::format(", \"v{}\"", k);
  std::vector<std::string> parts;
  for (std::size_t t = 0; t < tables.size(); ++t) {
    parts.push_back(fmt::format(
        "(SELECT {0} AS k{1} FROM {2} WHERE \"ts\" IS NOT NULL ORDER BY \"ts\" DESC LIMIT 1)", t,
        select_list, Quoted(tables[t])));
  }
  odbc::StatementHandle statement = odbc::NewStatement(session);
  const SQLHSTMT h = ExecuteDirect(statement, Joined(parts, " UNION ALL "));
  std::vector<Kind> kinds(1, Kind::kInteger);
  kinds.insert(kinds.end(), static_cast<std::size_t>(columns), Kind::kReal);
  BoundBlocks blocks(h, kinds);
  // Laid out table by table: table t, column k sits at t * columns + k.
  std::vector<std::string> elements(tables.size() * static_cast<std::size_t>(columns), kNull);
  while (blocks.Fetch()) {
    for (std::size_t row = 0; row < blocks.Rows(); ++row) {
      const auto t = static_cast<std::size_t>(blocks.Integer(0, row));
      for (int k = 0; k < columns; ++k)
        elements[t * static_cast<std::size_t>(columns) + static_cast<std::size_t>(k)] =
            blocks.Number(static_cast<std::size_t>(k) + 1, row);
    }
  }
  return elements;
}

std::vector<std::string> SampledHistory(Session& session, const std::vector<std::string>& tables,
                                        const std::string& column, std::int64_t start,
                                        std::int64_t step, std::uint32_t count) {
  // Time of the final sample: start 1000, step 60, count 3 give 1120.
  const std::int64_t last = start + std::int64_t{count - 1} * step;
  std::vector<std::string> parts;
  for (std::size_t t = 0; t < tables.size(); ++t) {
    const std::string table = Quoted(tables[t]);
    // The last row at or before the start, then the last row of each interval up to the last
    // sample time: (start + (i - 1) * step, start + i * step] holds at sample i.
    parts.push_back(fmt::format(
        "(SELECT {0} AS k, \"ts\", {1} FROM {2} WHERE \"ts\" IS NOT NULL AND \"ts\" <= {3} "
        "ORDER BY \"ts\" DESC LIMIT 1)",
        t, Quoted(column), table, TimeLiteral(start)));
    // DISTINCT ON (i) with ORDER BY i, "ts" DESC keeps only the newest row of each interval i =
    // CEIL((ts - start) / step). For example, ts = start + 61 with step 60 falls into i = 2.
    parts.push_back(fmt::format(
        "(SELECT DISTINCT ON (i) {0}, \"ts\", {1} FROM (SELECT CEIL(EXTRACT(EPOCH FROM \"ts\" - "
        "TIMESTAMP {3}) / {5}) AS i, \"ts\", {1} FROM {2} WHERE \"ts\" > {3} AND \"ts\" <= {4}) "
        "AS r ORDER BY i, \"ts\" DESC)",
        t, Quoted(column), table, TimeLiteral(start), TimeLiteral(last), step));
  }
  odbc::StatementHandle statement = odbc::NewStatement(session);
  const SQLHSTMT h = ExecuteDirect(statement, Joined(parts, " UNION ALL "));
  BoundBlocks blocks(h, {Kind::kInteger, Kind::kTime, Kind::kReal});
  // A row holds from the first sample at or after its time; a sample without a row holds the
  // one before it. The rows come in no order.
  const std::size_t width = tables.size();
  // Laid out sample by sample: sample s, table t sits at s * width + t.
  std::vector<std::string> elements(width * count, kNull);
  // The time of the row placed in each slot, or -1 while the slot is empty.
  std::vector<std::int64_t> held(width * count, -1);
  while (blocks.Fetch()) {
    for (std::size_t row = 0; row < blocks.Rows(); ++row) {
      const std::int64_t t = blocks.Time(1, row);
      // Skips NULL times (read as -1) and the epoch itself.
      if (t <= 0) continue;
      // The same ceiling as in SQL. With start 1000 and step 60, t = 1060 gives (60 + 59) / 60 =
      // 1, and t = 1061 gives (61 + 59) / 60 = 2.
      const std::int64_t sample = t <= start ? 0 : (t - start + step - 1) / step;
      if (sample >= count) continue;
      const std::size_t at = static_cast<std::size_t>(sample) * width +
                             static_cast<std::size_t>(blocks.Integer(0, row));
      // Rows arrive in any order, so a slot keeps the latest time that maps to it.
      if (t < held[at]) continue;
      held[at] = t;
      elements[at] = blocks.Number(2, row);
    }
  }
  // Ascending order lets a value carry through several empty samples in a row. Sample 0 is never
  // filled from before, so it stays null when no row lies at or before start.
  for (std::size_t sample = 1; sample < count; ++sample) {
    for (std::size_t t = 0; t < width; ++t) {
      if (held[sample * width + t] < 0)
        elements[sample * width + t] = elements[(sample - 1) * width + t];
    }
  }
  return elements;
}

// A running batch is one whose stop column is NULL; the latest start wins. The start column is
// fetched only as the sort key. With no running batch, every element stays null. A NULL text is
// read as "", so it becomes a quoted empty text.
std::vector<std::string> RunningBatch(Session& session, const BatchTable& table,
                                      const std::vector<std::string>& columns) {
  odbc::StatementHandle statement = odbc::NewStatement(session);
  const SQLHSTMT h = ExecuteDirect(
      statement,
      fmt::format("SELECT {0},{1} FROM {2} WHERE {3} IS NULL ORDER BY {2}.{0} DESC LIMIT 1",
                  Quoted(table.start), Joined(QuotedColumns(columns), ","), Quoted(table.name),
                  Quoted(table.stop)));
  std::vector<Kind> kinds(1, Kind::kTime);
  kinds.insert(kinds.end(), columns.size(), Kind::kText);
  BoundBlocks blocks(h, kinds);
  std::vector<std::string> elements(columns.size(), kNull);
  // LIMIT 1 means a single fetch sees everything.
  if (blocks.Fetch() && blocks.Rows() > 0) {
    for (std::size_t c = 0; c < columns.size(); ++c)
      elements[c] = TextElement(blocks.Text(c + 1, 0));
  }
  return elements;
}

std::vector<std::string> BatchHistory(Session& session, const BatchTable& table,
                                      const std::vector<std::string>& columns, std::int64_t start,
                                      std::int64_t step, std::uint32_t count) {
  // One step past the final sample: start 0, step 3600, count 24 give 86400, while the last sample
  // is at 82800.
  const std::int64_t end = start + std::int64_t{count} * step;
  odbc::StatementHandle statement = odbc::NewStatement(session);
  // Selects the batches that overlap [start, end]: those started by end and either still running
  // or stopped no earlier than start.
  const SQLHSTMT h = ExecuteDirect(
      statement,
      fmt::format("SELECT {0},{1},{2} FROM {3} WHERE {0}<={4} AND (({1} IS NULL) OR {1}>={5}) "
                  "ORDER BY {3}.{0} ASC",
                  Quoted(table.start), Quoted(table.stop), Joined(QuotedColumns(columns), ","),
                  Quoted(table.name), TimeLiteral(end), TimeLiteral(start)));
  std::vector<Kind> kinds = {Kind::kTime, Kind::kTime};
  kinds.insert(kinds.end(), columns.size(), Kind::kText);
  BoundBlocks blocks(h, kinds);
  // batches and values run in parallel: entry j of each comes from the same row. A NULL stop time
  // arrives as -1.
  std::vector<TimeInterval> batches;
  std::vector<std::vector<std::string>> values;
  while (blocks.Fetch()) {
    for (std::size_t row = 0; row < blocks.Rows(); ++row) {
      batches.push_back({blocks.Time(0, row), blocks.Time(1, row)});
      std::vector<std::string>& texts = values.emplace_back();
      for (std::size_t c = 0; c < columns.size(); ++c) texts.push_back(blocks.Text(c + 2, row));
    }
  }
  std::vector<std::int64_t> times(count);
  for (std::uint32_t i = 0; i < count; ++i) times[i] = start + std::int64_t{i} * step;
  std::vector<std::string> elements(columns.size() * count, kNull);
  // Which batch holds at which time is the same for every column; the library's walk decides
  // it, so that the two clients differ only in how the rows reach them.
  WalkIntervals(batches, times, [&](std::size_t sample, std::size_t batch) {
    for (std::size_t c = 0; c < columns.size(); ++c) {
      // An empty text, whether stored as NULL or as '', leaves the element null.
      if (!values[batch][c].empty())
        elements[sample * columns.size() + c] = TextElement(values[batch][c]);
    }
  });
  return elements;
}

void ArrayInsert(Session& session, const std::string& table, std::int64_t start, std::int64_t step,
                 const std::vector<std::vector<float>>& rows) {
  const std::size_t n = rows.size();
  // The column count comes from the first row, so every row needs at least that many values.
  const std::size_t columns = rows.empty() ? 0 : rows[0].size();
  std::vector<SQL_TIMESTAMP_STRUCT> times(n);
  std::vector<SQLLEN> time_indicators(n, 0);
  // Column-major arrays, as SQL_PARAM_BIND_BY_COLUMN expects: values[k][i] is column k of row i.
  std::vector<std::vector<float>> values(columns, std::vector<float>(n));
  std::vector<std::vector<SQLLEN>> indicators(columns, std::vector<SQLLEN>(n, 0));
  for (std::size_t i = 0; i < n; ++i) {
    times[i] = Timestamp(start + static_cast<std::int64_t>(i) * step);
    for (std::size_t k = 0; k < columns; ++k) {
      values[k][i] = rows[i][k];
      // NaN marks NULL through the indicator; the value stored beside it is not read.
      if (std::isnan(rows[i][k])) indicators[k][i] = SQL_NULL_DATA;
    }
  }
  std::string names = "\"ts\"", markers = "?";
  for (std::size_t k = 0; k < columns; ++k) {
    names += fmt::format(", \"v{}\"", k);
    markers += ", ?";
  }
  std::u16string text = platform::ExactUtf16(fmt::format("INSERT INTO {} ({}) VALUES ({})",
                                                         Quoted(table), names, markers))
                            .value();
  // The transaction is opened before preparing, so every parameter set lands in one commit.
  session.BeginTrans();
  odbc::StatementHandle statement = odbc::NewStatement(session);
  const SQLHSTMT h = statement.get();
  odbc::Check(SQLPrepareW(h, odbc::Wide(text), SQL_NTS), SQL_HANDLE_STMT, h, "SQLPrepareW");
  SQLULEN processed = 0;
  SQLSetStmtAttrW(h, SQL_ATTR_PARAM_BIND_TYPE,
                  reinterpret_cast<SQLPOINTER>(SQL_PARAM_BIND_BY_COLUMN), 0);
  // All n parameter sets are run by a single SQLExecute.
  SQLSetStmtAttrW(h, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(n), 0);
  SQLSetStmtAttrW(h, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0);
  // Column size 19 is a timestamp without fractional seconds, matching Timestamp, which sets no
  // fraction.
  odbc::Check(
      SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19, 0,
                       times.data(), sizeof(SQL_TIMESTAMP_STRUCT), time_indicators.data()),
      SQL_HANDLE_STMT, h, "SQLBindParameter");
  for (std::size_t k = 0; k < columns; ++k) {
    odbc::Check(
        SQLBindParameter(h, static_cast<SQLUSMALLINT>(k + 2), SQL_PARAM_INPUT, SQL_C_FLOAT,
                         SQL_REAL, 0, 0, values[k].data(), sizeof(float), indicators[k].data()),
        SQL_HANDLE_STMT, h, "SQLBindParameter");
  }
  odbc::Check(SQLExecute(h), SQL_HANDLE_STMT, h, "SQLExecute");
  // A short count throws before CommitTrans, so the transaction is left uncommitted.
  if (processed != n)
    throw std::runtime_error(fmt::format("the array insert took {} of {} rows", processed, n));
  session.CommitTrans();
}

// A flat list: for each row, "ts" in seconds (or -1 when NULL), then its columns.
std::vector<std::string> StoredRows(Session& session, const std::string& table,
                                    const std::vector<std::string>& columns) {
  odbc::StatementHandle statement = odbc::NewStatement(session);
  const SQLHSTMT h =
      ExecuteDirect(statement, fmt::format("SELECT \"ts\", {} FROM {} ORDER BY \"ts\"",
                                           Joined(QuotedColumns(columns), ", "), Quoted(table)));
  std::vector<Kind> kinds(1, Kind::kTime);
  kinds.insert(kinds.end(), columns.size(), Kind::kReal);
  BoundBlocks blocks(h, kinds);
  std::vector<std::string> elements;
  while (blocks.Fetch()) {
    for (std::size_t row = 0; row < blocks.Rows(); ++row) {
      elements.push_back(std::to_string(blocks.Time(0, row)));
      for (std::size_t c = 0; c < columns.size(); ++c)
        elements.push_back(blocks.Number(c + 1, row));
    }
  }
  return elements;
}

std::vector<std::string> CatalogListing(const std::string& connection,
                                        const std::vector<std::string>& tables,
                                        const std::string& pattern) {
  // Uses its own environment and connection, apart from any Session, so connecting is part of what
  // is measured.
  odbc::EnvironmentHandle environment = odbc::AllocateEnvironment();
  odbc::ConnectionHandle link = odbc::ConnectionHandle::Allocate(SQL_HANDLE_ENV, environment.get());
  std::u16string text = platform::ExactUtf16(connection).value();
  odbc::Check(SQLDriverConnectW(link.get(), nullptr, odbc::Wide(text), SQL_NTS, nullptr, 0, nullptr,
                                SQL_DRIVER_NOPROMPT),
              SQL_HANDLE_DBC, link.get(), "SQLDriverConnectW");
  std::map<std::string, std::vector<std::string>> found;
  {
    // The statement lives in its own scope, so it is freed before SQLDisconnect.
    odbc::StatementHandle statement = odbc::StatementHandle::Allocate(SQL_HANDLE_DBC, link.get());
    const SQLHSTMT h = statement.get();
    std::u16string wide_pattern = platform::ExactUtf16(pattern).value();
    odbc::Check(
        SQLColumnsW(h, nullptr, 0, nullptr, 0, odbc::Wide(wide_pattern), SQL_NTS, nullptr, 0),
        SQL_HANDLE_STMT, h, "SQLColumnsW");
    // Columns 3 and 4 of the SQLColumns result are the table and column names; names of 256 bytes
    // or more are cut.
    char table[256], column[256];
    SQLLEN table_length = 0, column_length = 0;
    SQLBindCol(h, 3, SQL_C_CHAR, table, sizeof table, &table_length);
    SQLBindCol(h, 4, SQL_C_CHAR, column, sizeof column, &column_length);
    for (SQLRETURN rc; (rc = SQLFetch(h)) != SQL_NO_DATA;) {
      odbc::Check(rc, SQL_HANDLE_STMT, h, "SQLFetch");
      found[table].push_back(column);
    }
  }
  SQLDisconnect(link.get());
  std::vector<std::string> listing;
  for (const std::string& table : tables) {
    const auto columns = found.find(table);
    // A table with columns gives "name: a,b"; a table the catalog did not report gives "name:"
    // with no space.
    listing.push_back(table + ":" +
                      (columns == found.end() ? "" : " " + Joined(columns->second, ",")));
  }
  return listing;
}

std::vector<std::string> ViewTagNames(Session& session, const std::string& view,
                                      const std::string& tag_column, int instances) {
  odbc::StatementHandle statement = odbc::NewStatement(session);
  const SQLHSTMT h = ExecuteDirect(
      statement, fmt::format("SELECT DISTINCT {} FROM {};", Quoted(tag_column), Quoted(view)));
  BoundBlocks blocks(h, {Kind::kText});
  std::vector<std::string> names;
  while (blocks.Fetch()) {
    for (std::size_t row = 0; row < blocks.Rows(); ++row) names.push_back(blocks.Text(0, row));
  }
  // The real names are counted before any instance is appended, so instance names get no instances
  // of their own.
  const std::size_t real = names.size();
  // Holds every real name and each instance name as it is added, so no two names in the result are
  // equal.
  std::unordered_set<std::string> taken(names.begin(), names.end());
  for (std::size_t t = 0; t < real; ++t) {
    for (int k = 1; k <= instances; ++k) {
      std::string underscores = "_";
      std::string name = fmt::format("{}_{}", names[t], k);
      // One more underscore per clash: if T00000_1 already exists, instance 1 of T00000 becomes
      // T00000__1.
      while (taken.count(name) != 0) {
        underscores += "_";
        name = fmt::format("{}{}{}", names[t], underscores, k);
      }
      taken.insert(name);
      names.push_back(std::move(name));
    }
  }
  return names;
}

}  // namespace dalvex::bench
