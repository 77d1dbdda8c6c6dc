#include "database/sampled_statement.h"

#include <fmt/format.h>

#include <stdexcept>

#include "database/sql_dialect.h"
#include "platform/lenient_text.h"

namespace dalvex {
namespace {

// Whole seconds from `start` to `time`, fractions cut; NULL where the server cannot read the
// time (a text that is no date on SQLite), which puts such rows in a group of their own.
std::string SecondsSince(SamplingServer server, std::string_view time, std::string_view start) {
  switch (server) {
    case SamplingServer::kPostgreSql:
      // date_part is a double; EXTRACT's numeric costs half as much again over millions of rows.
      return fmt::format("CAST(FLOOR(date_part('epoch', {} - {})) AS BIGINT)", time, start);
    case SamplingServer::kSqlite:
      return fmt::format(
          "(CAST(strftime('%s', {}) AS INTEGER) - CAST(strftime('%s', {}) AS INTEGER))", time,
          start);
    case SamplingServer::kMySql:
      return fmt::format("TIMESTAMPDIFF(SECOND, {}, {})", start, time);
    case SamplingServer::kMsSql:
      return fmt::format("DATEDIFF_BIG(SECOND, {}, {})", start, time);
    case SamplingServer::kOracle:
      // A difference of DATEs counts days; CAST to DATE cuts the fraction of a TIMESTAMP.
      return fmt::format("ROUND((CAST({} AS DATE) - CAST({} AS DATE)) * 86400)", time, start);
    case SamplingServer::kDb2:
      return fmt::format(
          "(BIGINT(DAYS({0}) - DAYS({1})) * 86400 + MIDNIGHT_SECONDS({0}) - MIDNIGHT_SECONDS({1}))",
          time, start);
    case SamplingServer::kUnknown:
      break;
  }
  throw std::logic_error("SampledMainStatement: no statement for this server");
}

// The interval of sample i holds the rows whose whole seconds s from the start are in
// ((i-1)*step, i*step], that is start + (i-1)*step + 1 s <= time < start + i*step + 1 s, with i
// from 0 (the first second after the start) to the count. Each bound is a range of the index.
std::string IndexedPostgreSqlStatement(const SampledQuery& query, std::string_view inner_time,
                                       std::string_view outer_time, std::string_view filter) {
  const std::string start = fmt::format("CAST({} AS TIMESTAMP)", query.start);
  // BIGINT: i*step passes 2^31 for long steps.
  return fmt::format(
      "SELECT {columns} FROM {table} WHERE {outer} IN (SELECT (SELECT MAX({inner}) FROM {table} "
      "dalvex_rows WHERE {inner}>{start} AND {inner}<={end} AND "
      "{inner}>={start_time}+(dalvex_samples.i*{step}+{first_second})*INTERVAL '1 second' AND "
      "{inner}<{start_time}+(dalvex_samples.i*{step}+1)*INTERVAL '1 second'{filter}) FROM "
      "generate_series(CAST(0 AS BIGINT),{count}) AS dalvex_samples(i)){filter} ORDER BY "
      "{outer} ASC{terminator}",
      fmt::arg("columns", query.select_list), fmt::arg("table", query.table),
      fmt::arg("outer", outer_time), fmt::arg("inner", inner_time), fmt::arg("start", query.start),
      fmt::arg("end", query.end), fmt::arg("start_time", start), fmt::arg("step", query.step),
      fmt::arg("first_second", 1 - query.step), fmt::arg("filter", filter),
      fmt::arg("count", query.count), fmt::arg("terminator", query.terminator));
}

}  // namespace

SamplingServer SamplingServerOf(std::string_view dbms_name) {
  if (ContainsIgnoringCase(dbms_name, "postgres")) return SamplingServer::kPostgreSql;
  if (ContainsIgnoringCase(dbms_name, "sqlite")) return SamplingServer::kSqlite;
  if (IsMySqlFamily(dbms_name)) return SamplingServer::kMySql;
  if (ContainsIgnoringCase(dbms_name, "microsoft sql server")) return SamplingServer::kMsSql;
  if (ContainsIgnoringCase(dbms_name, "oracle")) return SamplingServer::kOracle;
  // "DB2/LINUXX8664", "DB2/NT", "DB2 for z/OS" ...
  if (ContainsIgnoringCase(dbms_name.substr(0, 3), "db2")) return SamplingServer::kDb2;
  return SamplingServer::kUnknown;
}

std::string SampledMainStatement(SamplingServer server, const SampledQuery& query) {
  const std::string inner_time = fmt::format("dalvex_rows.{}", query.time_column);
  const std::string outer_time = fmt::format("{}.{}", query.table, query.time_column);
  // Rows that share the greatest time of an interval but fail the filter must not come back.
  const std::string filter = query.filter.empty() ? "" : " AND " + query.filter;
  if (server == SamplingServer::kPostgreSql && query.time_indexed)
    return IndexedPostgreSqlStatement(query, inner_time, outer_time, filter);
  // Samples lie at start + i*step; a row at start + s seconds (s > 0) lies at the first sample
  // at or after it, i = ceil(s / step), which integer division gives for s >= 0.
  const std::string seconds = SecondsSince(server, inner_time, query.start);
  // Whole-number division, (s + step - 1) / step, wherever the server has it: a rounded
  // quotient (MySQL's "/" keeps four decimals) would put 600001 s into the interval of 600000.
  // Oracle's NUMBER divides exactly.
  std::string interval;
  switch (server) {
    case SamplingServer::kMySql:
      interval = fmt::format("(({} + {}) DIV {})", seconds, query.step - 1, query.step);
      break;
    case SamplingServer::kOracle:
      interval = fmt::format("CEIL({} / {})", seconds, query.step);
      break;
    default:
      interval = fmt::format("(({} + {}) / {})", seconds, query.step - 1, query.step);
      break;
  }
  // Only the narrow time column is grouped; the wide rows are then fetched by their time.
  // IN, not a join: every server then looks the few times up in an index of the table, or
  // scans the table once against a set of them. SQLite joins a table without an index on
  // the time column by scanning it once per interval.
  return fmt::format(
      "SELECT {columns} FROM {table} WHERE {outer} IN (SELECT MAX({inner}) FROM {table} "
      "dalvex_rows WHERE {inner}>{start} AND {inner}<={end}{filter} GROUP BY {interval}){filter} "
      "ORDER BY {outer} ASC{terminator}",
      fmt::arg("columns", query.select_list), fmt::arg("table", query.table),
      fmt::arg("inner", inner_time), fmt::arg("start", query.start), fmt::arg("end", query.end),
      fmt::arg("interval", interval), fmt::arg("outer", outer_time),
      fmt::arg("terminator", query.terminator), fmt::arg("filter", filter));
}

std::string TimeIndexQuery(SamplingServer server, std::string_view table,
                           std::string_view time_column) {
  if (server != SamplingServer::kPostgreSql) return {};
  // The names as the statements write them, resolved by the server as it resolves those:
  // to_regclass and parse_ident fold unquoted names and follow the search path. A partial or
  // not yet valid index cannot serve every lookup.
  return fmt::format(
      "SELECT 1 FROM pg_index i JOIN pg_class c ON c.oid=i.indexrelid JOIN pg_am am ON "
      "am.oid=c.relam JOIN pg_attribute a ON a.attrelid=i.indrelid AND a.attnum=i.indkey[0] WHERE "
      "i.indrelid=to_regclass({}) AND a.attname=(parse_ident({}))[1] AND am.amname='btree' AND "
      "i.indisvalid AND i.indpred IS NULL",
      SqlTextLiteral(table, false), SqlTextLiteral(time_column, false));
}

}  // namespace dalvex
