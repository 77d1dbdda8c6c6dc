// How a historical read scales with the rows in its window: 10,000 samples of 50 REAL tags over
// windows of 20,000, 200,000 and 2,000,000 rows (one a second), each read three ways in
// alternating runs:
//   today    orsel2_connectionReadHistoricalDataEx on a direct-mode data source, which fetches
//            every row of the window;
//   sampled  the same with ServerSideSampling 1, where the database returns the last row of
//            each sample interval;
//   bound    the plain bound-array client of bound_client.h, which fetches every row;
// on the table with and without an index on its time column. Prints the median wall times, the
// rows each client moved through the driver, the ratios, whether the two library reads gave the
// same matrix, and the goal for 2,000,000 indexed rows.
//
//   dalvex_sampling_bench --connection CONNECTION_STRING [--label NAME]
//       [--rows 20000,200000,2000000] [--runs 5] [--large-runs 3] [--samples 10000]
//       [--columns 50] [--timeout 300]
//
// --large-runs applies from 1,000,000 rows on; --timeout is the library's QueryTimeout. The
// library's rows come from its Debug log ("N rows fetched in all") in a separate read before the
// timed ones, which log errors only.
#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bound_client.h"
#include "data_source_file.h"
#include "history_table.h"
#include "library_source.h"
#include "number_text.h"
#include "timing.h"

namespace dalvex::bench {
namespace {

struct Options {
  std::string connection;
  std::string label = "database";
  std::vector<int> rows = {20000, 200000, 2000000};
  int runs = 5;
  int large_runs = 3;
  int samples = 10000;
  int columns = 50;
  int timeout = 300;
};

constexpr int kLargeRows = 1000000;  // from here on, --large-runs
constexpr int kGoalRows = 2000000;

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
      o.rows = NumberList(value);
    else if (key == "--runs")
      o.runs = std::stoi(value);
    else if (key == "--large-runs")
      o.large_runs = std::stoi(value);
    else if (key == "--samples")
      o.samples = std::stoi(value);
    else if (key == "--columns")
      o.columns = std::stoi(value);
    else if (key == "--timeout")
      o.timeout = std::stoi(value);
    else
      throw std::invalid_argument("unknown option " + key);
  }
  if (o.connection.empty()) throw std::invalid_argument("--connection is required");
  if (o.rows.empty() || o.samples < 2 || o.runs < 1 || o.large_runs < 1)
    throw std::invalid_argument("--rows, --samples, --runs or --large-runs is out of range");
  for (const int rows : o.rows) {
    if (rows % o.samples != 0)
      throw std::invalid_argument(
          fmt::format("{} rows do not split into {} samples", rows, o.samples));
  }
  return o;
}

// One client's figures for one table.
struct Figures {
  std::vector<double> seconds;
  std::optional<std::uint64_t> rows;
  bool failed = false;
  bool timed_out = false;  // failed after --timeout seconds

  double Median() const { return bench::Median(seconds); }
  bool Measured() const { return !failed && !seconds.empty(); }
};

std::string SecondsCell(const Figures& f) {
  if (f.Measured()) return fmt::format("{:.3f}", f.Median());
  return f.timed_out ? "timeout" : "failed";
}

std::string RowsCell(const Figures& f) { return f.rows ? Thousands(*f.rows) : "-"; }

std::string Ratio(const Figures& a, const Figures& b) {
  return a.Measured() && b.Measured() ? fmt::format("{:.3f}", a.Median() / b.Median()) : "-";
}

// The library's two reads, each as a data source timed with errors-only logging and one counted
// with Debug logging.
struct LibraryPaths {
  LibrarySource& today;
  LibrarySource& sampled;
  LibrarySource& today_counted;
  LibrarySource& sampled_counted;
};

class Bench {
 public:
  Bench(const Options& o, Session& session, LibraryPaths library)
      : o_(o), session_(session), library_(library) {}

  // Measures one table and prints its line.
  void Table(const HistoryTable& table) {
    const int runs = table.rows >= kLargeRows ? o_.large_runs : o_.runs;
    const std::int64_t step = table.rows / o_.samples;
    const auto count = static_cast<std::uint32_t>(o_.samples);
    Figures today, sampled, bound;

    // The counted reads come first and warm the caches for the timed ones.
    std::string matrices = "same";
    HistoryRows today_rows = Counted(library_.today_counted, table, step, today);
    HistoryRows sampled_rows = Counted(library_.sampled_counted, table, step, sampled);
    if (today.failed || sampled.failed) {
      matrices = "failed";
    } else if (const std::string difference = today_rows.FirstDifference(sampled_rows);
               !difference.empty()) {
      matrices = "DIFFER";
      std::fprintf(stderr, "%s: the sampled matrix differs from today's at %s\n",
                   table.Name().c_str(), difference.c_str());
    }
    BoundRead bound_read;
    for (int run = 0; run < runs; ++run) {
      Timed(library_.today, table, step, count, today);
      Timed(library_.sampled, table, step, count, sampled);
      bound.seconds.push_back(
          Seconds([&] { return RunBound(session_, table, o_.samples); }, bound_read));
    }
    bound.rows = bound_read.rows;
    if (!today.failed && today_rows.LastFirstValue() != bound_read.last) {
      matrices += ", bound DIFFERS";
      std::fprintf(stderr, "%s: the last value is %g through the library, %g bound\n",
                   table.Name().c_str(), today_rows.LastFirstValue(), bound_read.last);
    }
    std::printf("  %-5s %10s %9s %10s %9s %10s %9s %10s %13s %13s  %s\n",
                table.indexed ? "yes" : "no", Thousands(table.rows).c_str(),
                SecondsCell(today).c_str(), RowsCell(today).c_str(), SecondsCell(sampled).c_str(),
                RowsCell(sampled).c_str(), SecondsCell(bound).c_str(), RowsCell(bound).c_str(),
                Ratio(sampled, today).c_str(), Ratio(sampled, bound).c_str(), matrices.c_str());
    std::fflush(stdout);
    if (table.indexed && table.rows == kGoalRows) {
      goal_ratio_ =
          sampled.Measured() && today.Measured() ? sampled.Median() / today.Median() : std::nan("");
    }
  }

  // The goal line: at 2,000,000 indexed rows the sampled read takes at most `limit` of today's.
  void Goal(double limit) const {
    std::printf("  goal: 2,000,000 rows with the index, sampled <= %g x today: ", limit);
    if (!goal_ratio_) {
      std::printf("not measured\n");
    } else if (std::isnan(*goal_ratio_)) {
      std::printf("FAIL (a read failed)\n");
    } else {
      std::printf("%.3f %s\n", *goal_ratio_, *goal_ratio_ <= limit ? "PASS" : "FAIL");
    }
  }

 private:
  // One read with Debug logging: its matrix, and the rows it logged as fetched.
  HistoryRows Counted(const LibrarySource& source, const HistoryTable& table, std::int64_t step,
                      Figures& figures) {
    source.ClearLog();
    orsel2_result result = ORSEL2_OK;
    HistoryRows rows =
        source.Read(table.Name(), kT0, step, static_cast<std::uint32_t>(o_.samples), result);
    const std::string log = source.Log();
    if (result != ORSEL2_OK) {
      Fail(table, source, log, figures);
      return rows;
    }
    figures.rows = LoggedRowsFetched(log);
    return rows;
  }

  void Timed(const LibrarySource& source, const HistoryTable& table, std::int64_t step,
             std::uint32_t count, Figures& figures) {
    if (figures.failed) return;
    orsel2_result result = ORSEL2_OK;
    const auto start = std::chrono::steady_clock::now();
    HistoryRows rows = source.Read(table.Name(), kT0, step, count, result);
    const auto stop = std::chrono::steady_clock::now();
    if (result != ORSEL2_OK) {
      Fail(table, source, source.Log(), figures);
      return;
    }
    figures.seconds.push_back(std::chrono::duration<double>(stop - start).count());
  }

  static void Fail(const HistoryTable& table, const LibrarySource& source, const std::string& log,
                   Figures& figures) {
    const std::string error = LastError(log);
    figures.failed = true;
    figures.timed_out = error.find("timed out") != std::string::npos;
    std::fprintf(stderr, "%s: a read failed: %s (log %s)\n", table.Name().c_str(), error.c_str(),
                 source.LogPath().c_str());
  }

  const Options& o_;
  Session& session_;
  LibraryPaths library_;
  std::optional<double> goal_ratio_;  // NaN when a read failed
};

int Main(int argc, char** argv) {
  const Options o = Parse(argc, argv);
  Session session;
  session.Open(o.connection);
  const std::string& dbms = session.DbmsName();
  if (dbms != "PostgreSQL" && dbms != "SQLite")
    throw std::runtime_error("only PostgreSQL and SQLite are benchmarked, not " + dbms);
  const bool postgres = dbms == "PostgreSQL";

  std::vector<HistoryTable> tables;
  std::string table_names;
  for (const int rows : o.rows) {
    for (const bool indexed : {true, false}) {
      tables.push_back({.rows = rows, .columns = o.columns, .indexed = indexed});
      CreateHistoryTable(session, tables.back());
      table_names += (table_names.empty() ? "" : "|") + tables.back().Name();
    }
  }

  DataFolder();
  orsel2_initialize();
  const auto settings = [&](bool sampled, int log_level) {
    return Settings{
        {"DSN", o.connection},
        {"SqlDialect", postgres ? "postgresql" : "mysql"},
        {"LeftPunctuation", "\""},
        {"RightPunctuation", "\""},
        {"UseLocalTime", "0"},
        {"ServerSideSampling", sampled ? "1" : "0"},
        {"DatabaseConnectionPoolSize", "1"},
        {"QueryTimeout", std::to_string(o.timeout)},
        {"Tables", table_names},
        {"TimeField", "ts"},
        {"LogFileSize", "100000000"},
        {"LogLevel", std::to_string(log_level)},
    };
  };
  std::vector<std::string> names;
  for (const HistoryTable& table : tables) names.push_back(table.Name());
  constexpr int kErrorsOnly = 1, kDebug = 4;
  {
    LibrarySource today("BenchToday", settings(false, kErrorsOnly), names, o.columns);
    LibrarySource sampled("BenchSampled", settings(true, kErrorsOnly), names, o.columns);
    LibrarySource today_counted("BenchTodayCounted", settings(false, kDebug), names, o.columns);
    LibrarySource sampled_counted("BenchSampledCounted", settings(true, kDebug), names, o.columns);
    Bench bench(o, session, {today, sampled, today_counted, sampled_counted});

    std::printf(
        "%s: %d REAL columns into %d samples (step = rows / %d), median of %d alternating runs "
        "(%d from %s rows)\n",
        o.label.c_str(), o.columns, o.samples, o.samples, o.runs, o.large_runs,
        Thousands(kLargeRows).c_str());
    std::printf("  %-5s %10s %9s %10s %9s %10s %9s %10s %13s %13s  %s\n", "index", "window",
                "today s", "rows", "sampled s", "rows", "bound s", "rows", "sampled/today",
                "sampled/bound", "matrices");
    for (const HistoryTable& table : tables) bench.Table(table);
    bench.Goal(postgres ? 0.05 : 0.2);
  }
  orsel2_uninitialize();
  return 0;
}

}  // namespace
}  // namespace dalvex::bench

int main(int argc, char** argv) {
  try {
    return dalvex::bench::Main(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "dalvex_sampling_bench: %s\n", error.what());
    return 2;
  }
}
