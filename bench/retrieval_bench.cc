// Times one historical read three ways on the same statement and prints medians and ratios:
//   plugin  RetrieveMatData, as a node runs it;
//   bound   a plain client with bound column arrays (column-wise, 1000 rows per fetch) that
//           resamples into a float matrix with the last value held;
//   floor   a client that only calls SQLFetch.
// With --only NAME it runs that one once, for instruction counts under callgrind; --only
// create only makes the table.
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "bound_client.h"
#include "connection/column_per_tag_placement.h"
#include "database/value_retrieval.h"
#include "history_table.h"
#include "timing.h"

namespace dalvex::bench {
namespace {

struct Options {
  std::string connection;
  std::string label = "database";
  int rows = 200000;
  int columns = 50;
  int samples = 10000;
  int runs = 5;
  std::string only;
};

class QuietLogger : public ILogger {
 public:
  void Log(std::int32_t, std::string_view, std::string_view, std::string_view) override {}
};

HistoryTable Table(const Options& o) { return {.rows = o.rows, .columns = o.columns}; }

// The plug-in's retrieval; returns the last row's first value as a check.
[[gnu::noinline]] float RunPlugin(Session& session, const Options& o) {
  QuietLogger logger;
  QuerySpec query;
  query.session = &session;
  const HistoryTable table = Table(o);
  query.initial_statement = fmt::format("SELECT {} FROM {} WHERE ts <= {} ORDER BY ts DESC",
                                        table.SelectList(), table.Name(), TimeLiteral(kT0));
  query.main_statement = MainStatement(table);
  query.sample_times = SampleTimes(table, o.samples);
  TagRefList tags;
  for (int k = 0; k < o.columns; ++k) tags.push_back({nullptr, static_cast<std::uint64_t>(k)});
  ValueMatrix matrix =
      MakeValueMatrix(static_cast<std::size_t>(o.samples), static_cast<std::size_t>(o.columns));
  ColumnPerTagPlacement placement(logger, ColumnPerTagPlacement::RowsOf(matrix), tags, 1, false);
  RetrieveMatData(logger, query, placement, false, "Bench");
  const OrselValue& last = matrix.back()->elements[0];
  return std::holds_alternative<float>(last) ? std::get<float>(last) : -1.0f;
}

// The driver's floor: execute and fetch every row, reading nothing.
[[gnu::noinline]] float RunFloor(Session& session, const Options& o) {
  odbc::StatementHandle statement = odbc::NewStatement(session);
  SQLHSTMT h = ExecuteDirect(statement, MainStatement(Table(o)));
  std::int64_t rows = 0;
  for (SQLRETURN rc; (rc = SQLFetch(h)) != SQL_NO_DATA; ++rows)
    odbc::Check(rc, SQL_HANDLE_STMT, h, "SQLFetch");
  return static_cast<float>(rows);
}

Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const std::string value = argv[i + 1];
    if (key == "--connection")
      o.connection = value;
    else if (key == "--label")
      o.label = value;
    else if (key == "--rows")
      o.rows = std::stoi(value);
    else if (key == "--columns")
      o.columns = std::stoi(value);
    else if (key == "--samples")
      o.samples = std::stoi(value);
    else if (key == "--runs")
      o.runs = std::stoi(value);
    else if (key == "--only")
      o.only = value;
    else
      throw std::invalid_argument("unknown option " + key);
  }
  if (o.connection.empty()) throw std::invalid_argument("--connection is required");
  return o;
}

int Main(int argc, char** argv) {
  const Options o = Parse(argc, argv);
  Session session;
  session.Open(o.connection);
  CreateHistoryTable(session, Table(o));
  if (o.only == "create") return 0;
  if (!o.only.empty()) {
    // One run of one client; scripts/bench counts its instructions with callgrind.
    const float check = o.only == "plugin"  ? RunPlugin(session, o)
                        : o.only == "bound" ? RunBound(session, Table(o), o.samples).last
                                            : RunFloor(session, o);
    std::printf("%s %s check %g\n", o.label.c_str(), o.only.c_str(), check);
    return 0;
  }
  std::vector<double> plugin, bound, floor;
  float plugin_check = 0, bound_check = 0, floor_check = 0;
  // Alternate the three so that drift of the machine touches all of them alike.
  for (int run = 0; run < o.runs; ++run) {
    plugin.push_back(Seconds([&] { return RunPlugin(session, o); }, plugin_check));
    bound.push_back(
        Seconds([&] { return RunBound(session, Table(o), o.samples).last; }, bound_check));
    floor.push_back(Seconds([&] { return RunFloor(session, o); }, floor_check));
  }
  const double p = Median(plugin), b = Median(bound), f = Median(floor);
  std::printf("%s: %d rows x %d REAL columns into %d samples, median of %d alternating runs\n",
              o.label.c_str(), o.rows, o.columns, o.samples, o.runs);
  std::printf("  plugin (RetrieveMatData) %8.3f s\n", p);
  std::printf("  bound-array client       %8.3f s\n", b);
  std::printf("  floor (SQLFetch only)    %8.3f s\n", f);
  std::printf("  plugin / bound           %8.3f\n", p / b);
  std::printf("  plugin / floor           %8.3f\n", p / f);
  std::printf("  last value: plugin %g, bound client %g (%s); floor rows %g\n", plugin_check,
              bound_check, plugin_check == bound_check ? "agree" : "DIFFER", floor_check);
  return plugin_check == bound_check ? 0 : 1;
}

}  // namespace
}  // namespace dalvex::bench

int main(int argc, char** argv) {
  try {
    return dalvex::bench::Main(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "dalvex_retrieval_bench: %s\n", error.what());
    return 2;
  }
}
