// The scale table: how a host's everyday calls grow with tables, tags, rows and the time of a
// round trip, each beside a hand-written client of the same data (scale_clients.h), with the
// statements the server ran for each call. PostgreSQL is reached directly ("local") or through
// the delay proxy, whose round trips cost 0, 1 or 20 ms more.
//
//   dalvex_scale_bench --pg-dsn DSN --pg-user USER --pg-password PASSWORD --pg-port PORT
//       --server-log POSTGRES_LOG --sqlite CONNECTION_STRING [--proxy PROGRAM] [--scale 1]
//       [--runs 5] [--budget 3]
//
// Every line is measured with CombineStatements 0 and 1 and by the hand-written client, in
// alternating runs: after an untimed first call of each, up to --runs each, a client adding no
// run once its runs took --budget seconds in all; the figures are medians. The first calls'
// values are compared element by element with the hand-written client's. Statements are
// counted in one call more of each, after a call that warms it up as well, over a local
// connection (the count does not depend on the delay), not timed. --scale shrinks the
// tables, tags, rows and names for a quick look; the goals in seconds then do not apply.
// Exits with 1 when a call failed or gave other values than the hand-written client's, and
// with 0 otherwise, goals met or not.
#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "data_source_file.h"
#include "database/session.h"
#include "delay_proxy_process.h"
#include "history_table.h"
#include "host_source.h"
#include "number_text.h"
#include "scale_clients.h"
#include "scale_fixtures.h"
#include "statement_counter.h"
#include "timing.h"

namespace dalvex::bench {
namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  std::string pg_dsn;
  std::string pg_user;
  std::string pg_password;
  int pg_port = 0;
  std::string server_log;
  std::string sqlite;
  std::string proxy;
  double scale = 1;
  int runs = 5;
  double budget = 3;
};

Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i], value = argv[i + 1];
    if (key == "--pg-dsn")
      o.pg_dsn = value;
    else if (key == "--pg-user")
      o.pg_user = value;
    else if (key == "--pg-password")
      o.pg_password = value;
    else if (key == "--pg-port")
      o.pg_port = std::stoi(value);
    else if (key == "--server-log")
      o.server_log = value;
    else if (key == "--sqlite")
      o.sqlite = value;
    else if (key == "--proxy")
      o.proxy = value;
    else if (key == "--scale")
      o.scale = std::stod(value);
    else if (key == "--runs")
      o.runs = std::stoi(value);
    else if (key == "--budget")
      o.budget = std::stod(value);
    else
      throw std::invalid_argument("unknown option " + key);
  }
  if (o.pg_dsn.empty() || o.pg_port == 0 || o.server_log.empty() || o.sqlite.empty())
    throw std::invalid_argument(
        "--pg-dsn, --pg-port, --server-log and --sqlite are required (see the head of "
        "scale_bench.cc)");
  if (o.scale <= 0 || o.scale > 1 || o.runs < 1 || o.budget < 0)
    throw std::invalid_argument("--scale lies in (0, 1], --runs is at least 1");
  if (o.proxy.empty())
    o.proxy = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "dalvex_delay_proxy")
                  .string();
  return o;
}

// A value of a connection string in braces, so that ";" and "}" inside stay part of it.
std::string Braced(const std::string& value) {
  std::string text = "{";
  for (const char c : value) text += c == '}' ? "}}" : std::string(1, c);
  return text + "}";
}

// ---- One line of the table ----

// One timed call: its seconds, and its values when they were asked for.
struct Timed {
  double seconds = 0;
  std::vector<std::string> values;
  std::string error;  // the call failed
};
using Run = std::function<Timed(bool keep)>;

struct Goal {
  enum class Kind { kNone, kSeconds, kRatio } kind = Kind::kNone;
  double limit = 0;

  std::string Text() const {
    switch (kind) {
      case Kind::kSeconds:
        return fmt::format("<= {} s", limit);
      case Kind::kRatio:
        return fmt::format("<= {}x alt", limit);
      default:
        return "-";
    }
  }
};

struct Line {
  std::string work;
  Run dalvex[2];  // CombineStatements 0 and 1
  Run alternative;
  // Counted in a call of their own; none where the database is not PostgreSQL.
  std::optional<StatementCounts> counts[3];  // CombineStatements 0, 1, alternative
  Goal goal;
  std::size_t width = 0;  // elements per row, to name where values differ
};

struct Figures {
  std::vector<double> seconds;
  std::vector<std::string> values;
  std::string error;
  double Median() const { return bench::Median(seconds); }
  bool Measured() const { return error.empty() && !seconds.empty(); }
};

std::string SecondsText(const Figures& f) {
  if (!f.Measured()) return "FAILED";
  const double s = f.Median();
  return s < 10 ? fmt::format("{:.3f}", s) : fmt::format("{:.1f}", s);
}

std::string RatioText(const Figures& a, const Figures& b) {
  if (!a.Measured() || !b.Measured() || b.Median() <= 0) return "-";
  const double r = a.Median() / b.Median();
  return r < 10 ? fmt::format("{:.2f}x", r) : fmt::format("{:.0f}x", r);
}

// Where two calls' values differ, or "" when they are the same element by element.
std::string FirstDifference(const std::vector<std::string>& mine,
                            const std::vector<std::string>& theirs, std::size_t width) {
  if (mine.size() != theirs.size())
    return fmt::format("{} elements against {}", mine.size(), theirs.size());
  for (std::size_t i = 0; i < mine.size(); ++i) {
    if (mine[i] == theirs[i]) continue;
    if (width == 0) return fmt::format("element {}: {} against {}", i, mine[i], theirs[i]);
    return fmt::format("row {}, element {}: {} against {}", i / width, i % width, mine[i],
                       theirs[i]);
  }
  return "";
}

// work, the three medians, the ratios, the counts, goal, verdict and values.
constexpr const char* kRowFormat = "%-62s %9s %9s %9s %13s %19s %19s %15s %10s %8s  %s\n";

class Table {
 public:
  Table(const Options& o) : o_(o), full_size_(o.scale == 1) {}

  void Header() const {
    std::printf(
        "scale table: median seconds of up to %d alternating runs (a client adds none once its "
        "runs took %g s); Dalvex with CombineStatements 0 / 1 beside the hand-written client "
        "(alt); per call, the statements that the server ran and the messages (query strings) it "
        "received 0 / 1 / alt, and of the statements SET statement_timeout + catalog "
        "queries 0 / 1; SSS: ServerSideSampling%s\n",
        o_.runs, o_.budget, full_size_ ? "" : fmt::format("; sizes x {}", o_.scale).c_str());
    std::printf(kRowFormat, "work", "Dalvex 0", "Dalvex 1", "alt", "ratio 0 / 1", "statements",
                "messages", "timeout+catalog", "goal", "", "values");
    std::fflush(stdout);
  }

  // Measures the line and prints it; false when a call failed or gave other values than the
  // hand-written client's (a missed goal is a figure, not a fault of the benchmark).
  bool Measure(const Line& line) {
    Figures figures[3];
    const Run* runs[3] = {&line.dalvex[0], &line.dalvex[1], &line.alternative};
    double spent[3] = {0, 0, 0};
    // Run -1 warms each client up, as a host's earlier calls would have (the driver learns a
    // table's columns once per connection), and gives the values; it is not timed.
    for (int run = -1; run < o_.runs; ++run) {
      for (int c = 0; c < 3; ++c) {
        Figures& f = figures[c];
        if (!f.error.empty() || (run > 0 && spent[c] >= o_.budget)) continue;
        Timed timed;
        try {
          timed = (*runs[c])(run < 0);
        } catch (const std::exception& error) {
          timed.error = error.what();
        }
        if (!timed.error.empty()) {
          f.error = timed.error;
        } else if (run < 0) {
          f.values = std::move(timed.values);
        } else {
          spent[c] += timed.seconds;
          f.seconds.push_back(timed.seconds);
        }
      }
    }
    std::string values = "identical";
    std::vector<std::string> notes;
    for (int c = 0; c < 3; ++c) {
      if (!figures[c].error.empty()) {
        values = "FAILED";
        notes.push_back(fmt::format("{} failed: {}", Label(c), figures[c].error));
      }
    }
    for (int c = 0; c < 2 && figures[2].error.empty(); ++c) {
      if (!figures[c].error.empty()) continue;
      const std::string difference =
          FirstDifference(figures[c].values, figures[2].values, line.width);
      if (difference.empty()) continue;
      if (values == "identical") values = "DIFFER";
      notes.push_back(fmt::format("{} against alt: {}", Label(c), difference));
    }
    std::string verdict = "-";
    const bool ok = values == "identical";
    if (line.goal.kind != Goal::Kind::kNone) {
      const Figures& combined = figures[1];
      if (!ok || !combined.Measured() || !figures[2].Measured()) {
        verdict = "MISSED";
      } else if (line.goal.kind == Goal::Kind::kSeconds && !full_size_) {
        verdict = "(scaled)";
      } else {
        const double measured = line.goal.kind == Goal::Kind::kSeconds
                                    ? combined.Median()
                                    : combined.Median() / figures[2].Median();
        verdict = measured <= line.goal.limit ? "met" : "MISSED";
      }
    }
    std::printf(
        kRowFormat, line.work.c_str(), SecondsText(figures[0]).c_str(),
        SecondsText(figures[1]).c_str(), SecondsText(figures[2]).c_str(),
        (RatioText(figures[0], figures[2]) + " / " + RatioText(figures[1], figures[2])).c_str(),
        CountsText(line, &StatementCounts::total).c_str(),
        CountsText(line, &StatementCounts::messages).c_str(), OverheadText(line).c_str(),
        line.goal.Text().c_str(), verdict.c_str(), values.c_str());
    for (const std::string& note : notes) std::printf("    %s\n", note.c_str());
    std::fflush(stdout);
    return ok;
  }

 private:
  static const char* Label(int client) {
    static const char* const kLabels[] = {"CombineStatements 0", "CombineStatements 1", "alt"};
    return kLabels[client];
  }

  static std::string CountsText(const Line& line, int StatementCounts::*count) {
    if (!line.counts[0]) return "-";
    return fmt::format("{} / {} / {}", *line.counts[0].*count, *line.counts[1].*count,
                       *line.counts[2].*count);
  }

  static std::string OverheadText(const Line& line) {
    if (!line.counts[0]) return "-";
    return fmt::format("{}+{} / {}+{}", line.counts[0]->timeout_settings, line.counts[0]->catalog,
                       line.counts[1]->timeout_settings, line.counts[1]->catalog);
  }

  const Options& o_;
  bool full_size_;
};

template <typename Call>
Timed Time(Call&& call) {
  Timed timed;
  const auto start = Clock::now();
  call(timed);
  timed.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return timed;
}

// ---- The benchmark ----

class ScaleBench {
 public:
  explicit ScaleBench(const Options& o)
      : o_(o),
        sizes_(ScaleSizes::Scaled(o.scale)),
        table_(o),
        proxy_(o.proxy, fmt::format("127.0.0.1:{}", o.pg_port), {0, 1, 20}) {
    credentials_ = fmt::format("Uid={};Pwd={};", o.pg_user, Braced(o.pg_password));
    local_.Open(PgLocal());
    sqlite_.Open(o.sqlite);
    CreateFixtures(local_, sizes_);
    CreateFixtures(sqlite_, sizes_);
    counter_ = std::make_unique<StatementCounter>(
        local_, "DSN=" + o.pg_dsn + ";", "dalvex_scale_count", "scale-count", o.server_log);
  }

  // Runs every line; false when a call of one failed or its values differed.
  bool Run() {
    table_.Header();
    bool ok = true;
    for (const bool wide : {true, false}) ok = Polls(wide) && ok;
    ok = Trend() && ok;
    ok = BatchReads() && ok;
    ok = Writes() && ok;
    ok = Opens() && ok;
    ok = ViewOpens() && ok;
    return ok;
  }

 private:
  std::string PgLocal() const { return fmt::format("DSN={};{}", o_.pg_dsn, credentials_); }
  std::string PgDelayed(int ms) const {
    return fmt::format("DSN={};Servername=127.0.0.1;Port={};{}", o_.pg_dsn, proxy_.Port(ms),
                       credentials_);
  }
  std::string PgCounted() const { return counter_->Connection("DSN=" + o_.pg_dsn + ";"); }

  // Writes data source NAME for `connection`; `postgres` picks the dialect.
  static void WriteSource(const std::string& name, const std::string& connection, bool postgres,
                          bool combine, Settings extra, const std::string& elements = "") {
    Settings settings = {
        {"DSN", connection},       {"SqlDialect", postgres ? "postgresql" : "mysql"},
        {"LeftPunctuation", "\""}, {"RightPunctuation", "\""},
        {"UseLocalTime", "0"},     {"CombineStatements", combine ? "1" : "0"},
        {"TimeField", "ts"},       {"LogFileSize", "10000000"},
        {"LogLevel", "1"},
    };
    settings.insert(settings.end(), extra.begin(), extra.end());
    WriteDataSourceFile(name, settings, elements);
  }

  // The data sources of one configuration: timed ones (CombineStatements 0 and 1) over
  // `connection`, and counted ones over a local connection of the counted role.
  struct Sources {
    std::unique_ptr<HostSource> timed[2];
    std::unique_ptr<HostSource> counted[2];
  };
  Sources OpenSources(const std::string& name, const std::string& connection, bool postgres,
                      const Settings& extra, const std::string& elements = "") {
    Sources sources;
    for (const int combine : {0, 1}) {
      const std::string timed = fmt::format("{}{}", name, combine);
      WriteSource(timed, connection, postgres, combine != 0, extra, elements);
      sources.timed[combine] = std::make_unique<HostSource>(timed);
      if (!postgres) continue;
      const std::string counted = fmt::format("{}Counted{}", name, combine);
      WriteSource(counted, PgCounted(), true, combine != 0, extra, elements);
      sources.counted[combine] = std::make_unique<HostSource>(counted);
    }
    return sources;
  }

  // The lookup-table node of the tags in `table` (scale_fixtures.cc makes it).
  static Settings LookupSettings(const char* table) {
    return {{"LookupTable", table},
            {"TagNameField", "tag_name"},
            {"HDBTableField", "hdb_table"},
            {"HDBTagField", "hdb_column"},
            {"WriteableField", "writeable"}};
  }

  StatementCounts Count(const std::function<void()>& call) { return counter_->Count(call); }

  // A session of the counted role, for the hand-written clients' counts.
  Session& CountedSession() {
    if (!counted_session_) {
      counted_session_ = std::make_unique<Session>();
      counted_session_->Open(PgCounted());
    }
    return *counted_session_;
  }

  static std::string Failure(orsel2_result result, const HostSource& source) {
    return result == ORSEL2_OK
               ? ""
               : fmt::format("result {}: {}", result, LastLoggedError(source.Name()));
  }

  // Current poll of every tag of the wide (10 a table) or narrow (1 a table) tables at 0, 1
  // and 20 ms.
  bool Polls(bool wide) {
    const std::vector<std::string> tables = wide ? WideTables(sizes_) : NarrowTables(sizes_);
    const int columns = wide ? sizes_.wide_columns : 1;
    std::vector<std::string> tag_names;
    for (int t = 0; t < static_cast<int>(tables.size()); ++t) {
      for (int k = 0; k < columns; ++k) tag_names.push_back(wide ? WideTag(t, k) : NarrowTag(t));
    }
    const Settings lookup = LookupSettings(wide ? kWideLookup : kNarrowLookup);
    const std::string prefix = wide ? "ScalePollWide" : "ScalePollNarrow";
    // Counted once, by the first delay's counted sources: the statements do not depend on the
    // delay.
    std::optional<StatementCounts> counts[3];
    bool ok = true;
    for (const int ms : {0, 1, 20}) {
      Sources sources = OpenSources(fmt::format("{}{}ms", prefix, ms), PgDelayed(ms), true, lookup);
      if (!counts[2]) {
        for (const int c : {0, 1}) {
          const HostSource& counted = *sources.counted[c];
          const std::vector<orsel2_tag> tags = counted.Tags("ODBCProcess", tag_names);
          counts[c] = Count([&] { counted.ReadCurrent(tags, false); });
        }
        counts[2] = Count([&] { LatestRows(CountedSession(), tables, columns); });
      }
      Session alternative;
      alternative.Open(PgDelayed(ms));
      Line line;
      line.work = fmt::format("current poll, {} tags over {} tables, {} ms",
                              Thousands(tag_names.size()), Thousands(tables.size()), ms);
      for (const int c : {0, 1}) {
        const HostSource& source = *sources.timed[c];
        const std::vector<orsel2_tag> tags = source.Tags("ODBCProcess", tag_names);
        line.dalvex[c] = [&source, tags](bool keep) {
          return Time([&](Timed& timed) {
            CallValues values = source.ReadCurrent(tags, keep);
            timed.error = Failure(values.result, source);
            timed.values = std::move(values.elements);
          });
        };
      }
      line.alternative = [&](bool keep) {
        return Time([&](Timed& timed) {
          std::vector<std::string> values = LatestRows(alternative, tables, columns);
          if (keep) timed.values = std::move(values);
        });
      };
      std::copy(std::begin(counts), std::end(counts), std::begin(line.counts));
      if (ms == 20) line.goal = {Goal::Kind::kSeconds, wide ? 0.2 : 1.0};
      ok = table_.Measure(line) && ok;
    }
    return ok;
  }

  // History of v0 of every wide table over a day of 10-s rows into 1,000 points, at 20 ms, with
  // ServerSideSampling 0 and 1.
  bool Trend() {
    const std::vector<std::string> tables = WideTables(sizes_);
    std::vector<std::string> tag_names;
    for (int t = 0; t < static_cast<int>(tables.size()); ++t) tag_names.push_back(WideTag(t, 0));
    constexpr std::uint32_t kPoints = 1000;
    const std::int64_t step = sizes_.day_rows * kDayStep / kPoints;
    const Settings lookup = LookupSettings(kWideLookup);
    Session alternative;
    alternative.Open(PgDelayed(20));
    const StatementCounts alternative_count =
        Count([&] { SampledHistory(CountedSession(), tables, "v0", kT0, step, kPoints); });
    bool ok = true;
    for (const int sampled : {0, 1}) {
      Settings settings = lookup;
      settings.push_back({"ServerSideSampling", std::to_string(sampled)});
      Sources sources =
          OpenSources(fmt::format("ScaleTrend{}", sampled), PgDelayed(20), true, settings);
      Line line;
      line.work = fmt::format("history, {} tags / {} tables, day -> {} pts, 20 ms, SSS {}",
                              Thousands(tag_names.size()), Thousands(tables.size()),
                              Thousands(kPoints), sampled);
      for (const int c : {0, 1}) {
        const HostSource& source = *sources.timed[c];
        const std::vector<orsel2_tag> tags = source.Tags("ODBCProcess", tag_names);
        line.dalvex[c] = [&source, tags, step](bool keep) {
          return Time([&](Timed& timed) {
            CallValues values = source.ReadHistory(tags, kT0, step, kPoints, keep);
            timed.error = Failure(values.result, source);
            timed.values = std::move(values.elements);
          });
        };
        const HostSource& counted = *sources.counted[c];
        const std::vector<orsel2_tag> counted_tags = counted.Tags("ODBCProcess", tag_names);
        line.counts[c] =
            Count([&] { counted.ReadHistory(counted_tags, kT0, step, kPoints, false); });
      }
      line.alternative = [&](bool keep) {
        return Time([&](Timed& timed) {
          std::vector<std::string> values =
              SampledHistory(alternative, tables, "v0", kT0, step, kPoints);
          if (keep) timed.values = std::move(values);
        });
      };
      line.counts[2] = alternative_count;
      line.goal = {Goal::Kind::kRatio, 2};
      line.width = tables.size();
      ok = table_.Measure(line) && ok;
    }
    return ok;
  }

  // A batch node's current read and a month's history of its 50 value columns, local.
  bool BatchReads() {
    const std::vector<std::string> columns = BatchColumns(sizes_);
    const BatchTable table{.name = kBatchTable};
    const Settings settings = {{"BatchTable", kBatchTable},
                               {"BatchIDField", table.id},
                               {"StartTimeField", table.start},
                               {"StopTimeField", table.stop}};
    Sources sources = OpenSources("ScaleBatch", PgLocal(), true, settings);
    Session alternative;
    alternative.Open(PgLocal());
    constexpr std::uint32_t kPoints = 1000;
    constexpr std::int64_t kStep = 30 * 86400 / kPoints;
    const std::int64_t start = kT0 + (sizes_.batches - 750) * kBatchEvery + kBatchLength / 2;
    bool ok = true;
    for (const bool history : {false, true}) {
      Line line;
      line.work = history ? fmt::format("batch-node history, {} tags, a month -> {} points, local",
                                        columns.size(), Thousands(kPoints))
                          : fmt::format("batch-node current read, {} tags, {} batches, local",
                                        columns.size(), Thousands(sizes_.batches));
      const auto read = [&, history](const HostSource& source, const std::vector<orsel2_tag>& tags,
                                     bool keep) {
        return history ? source.ReadHistory(tags, start, kStep, kPoints, keep)
                       : source.ReadCurrent(tags, keep);
      };
      for (const int c : {0, 1}) {
        const HostSource& source = *sources.timed[c];
        const std::vector<orsel2_tag> tags = source.Tags(kBatchTable, columns);
        line.dalvex[c] = [&source, tags, read](bool keep) {
          return Time([&](Timed& timed) {
            CallValues values = read(source, tags, keep);
            timed.error = Failure(values.result, source);
            timed.values = std::move(values.elements);
          });
        };
        const HostSource& counted = *sources.counted[c];
        const std::vector<orsel2_tag> counted_tags = counted.Tags(kBatchTable, columns);
        line.counts[c] = Count([&] { read(counted, counted_tags, false); });
      }
      const auto alternative_read = [&, history](Session& session) {
        return history ? BatchHistory(session, table, columns, start, kStep, kPoints)
                       : RunningBatch(session, table, columns);
      };
      line.alternative = [&, alternative_read](bool keep) {
        return Time([&](Timed& timed) {
          std::vector<std::string> values = alternative_read(alternative);
          if (keep) timed.values = std::move(values);
        });
      };
      line.counts[2] = Count([&] { alternative_read(CountedSession()); });
      line.goal = {Goal::Kind::kRatio, 3};
      line.width = history ? columns.size() : 0;
      ok = table_.Measure(line) && ok;
    }
    return ok;
  }

  // History writes of two tags through the library and by a prepared array insert.
  bool Writes() {
    struct Case {
      std::string label;
      int rows;
      bool postgres;
      int ms;  // -1: local
      std::optional<Goal> goal;
    };
    const std::vector<Case> cases = {
        {"SQLite", sizes_.write_rows, false, -1, std::nullopt},
        {"local PostgreSQL", sizes_.write_rows, true, -1, std::nullopt},
        {"1 ms", sizes_.delayed_write_rows, true, 1, Goal{Goal::Kind::kRatio, 3}},
    };
    const std::vector<std::string> columns = {"v0", "v1"};
    bool ok = true;
    for (const Case& c : cases) {
      std::vector<std::vector<float>> rows;
      for (int i = 0; i < c.rows; ++i) {
        rows.push_back({static_cast<float>(i % 1000) * 0.25f,
                        i % 17 == 0 ? NAN : static_cast<float>((i * 3) % 1000) * 0.5f});
      }
      const ValueRows vectors(rows);
      Session& setup = c.postgres ? local_ : sqlite_;
      const std::string connection = !c.postgres ? o_.sqlite
                                     : c.ms < 0  ? PgLocal()
                                                 : PgDelayed(c.ms);
      Sources sources = OpenSources(fmt::format("ScaleWrite{}", c.postgres ? c.ms + 1 : 9),
                                    connection, c.postgres, {{"Tables", kWriteTable}});
      Session alternative;
      alternative.Open(connection);
      Line line;
      line.work = fmt::format("history write, {} rows of 2 tags, {}", Thousands(c.rows), c.label);
      const auto write = [&](const HostSource& source) {
        const std::vector<orsel2_tag> tags = source.Tags(kWriteTable, columns);
        return source.WriteHistory(tags, kT0, kDayStep, vectors.rows());
      };
      for (const int combine : {0, 1}) {
        const HostSource& source = *sources.timed[combine];
        line.dalvex[combine] = [&, &source = source](bool keep) {
          ClearWriteTable(setup, kWriteTable);
          Timed timed = Time([&](Timed& t) { t.error = Failure(write(source), source); });
          if (keep) timed.values = StoredRows(setup, kWriteTable, columns);
          return timed;
        };
        if (c.postgres) {
          // The setup session's role is not counted.
          line.counts[combine] = Count([&] {
            ClearWriteTable(setup, kWriteTable);
            write(*sources.counted[combine]);
          });
        }
      }
      line.alternative = [&](bool keep) {
        ClearWriteTable(setup, kWriteTableAlt);
        Timed timed =
            Time([&](Timed&) { ArrayInsert(alternative, kWriteTableAlt, kT0, kDayStep, rows); });
        if (keep) timed.values = StoredRows(setup, kWriteTableAlt, columns);
        return timed;
      };
      if (c.postgres) {
        line.counts[2] = Count([&] {
          ClearWriteTable(setup, kWriteTableAlt);
          ArrayInsert(CountedSession(), kWriteTableAlt, kT0, kDayStep, rows);
        });
      }
      if (c.goal) line.goal = *c.goal;
      line.width = 3;
      ok = table_.Measure(line) && ok;
    }
    return ok;
  }

  // Opens of a data source with every narrow table in direct mode, beside one catalog query.
  bool Opens() {
    const std::vector<std::string> tables = NarrowTables(sizes_);
    std::string list;
    for (const std::string& table : tables) list += (list.empty() ? "" : "|") + table;
    bool ok = true;
    for (const bool postgres : {true, false}) {
      const std::string connection = postgres ? PgDelayed(20) : o_.sqlite;
      const std::string name = postgres ? "ScaleOpenPg" : "ScaleOpenSqlite";
      Line line;
      line.work = fmt::format("open, {} direct-mode tables, {}", Thousands(tables.size()),
                              postgres ? "20 ms" : "SQLite");
      for (const int c : {0, 1}) {
        const std::string source = fmt::format("{}{}", name, c);
        WriteSource(source, connection, postgres, c != 0, {{"Tables", list}});
        line.dalvex[c] = [source](bool keep) {
          std::unique_ptr<HostSource> opened;
          Timed timed = Time([&](Timed&) { opened = std::make_unique<HostSource>(source); });
          if (keep) timed.values = opened->Listing();
          return timed;
        };
        if (postgres) {
          const std::string counted = fmt::format("{}Counted{}", name, c);
          WriteSource(counted, PgCounted(), true, c != 0, {{"Tables", list}});
          line.counts[c] = Count([&] { HostSource opened(counted); });
        }
      }
      line.alternative = [connection, tables](bool keep) {
        return Time([&](Timed& timed) {
          std::vector<std::string> listing = CatalogListing(connection, tables, kNarrowPattern);
          if (keep) timed.values = std::move(listing);
        });
      };
      if (postgres) {
        line.counts[2] = Count([&] { CatalogListing(PgCounted(), tables, kNarrowPattern); });
        line.goal = {Goal::Kind::kRatio, 3};
      }
      ok = table_.Measure(line) && ok;
    }
    return ok;
  }

  // Opens of a batch data view with many distinct tag names and two instance tags each, beside
  // the DISTINCT query and the naming of a hand-written client, local.
  bool ViewOpens() {
    bool ok = true;
    for (const int names : {sizes_.view_names_small, sizes_.view_names}) {
      const std::string view = ViewName(names);
      const std::string element = fmt::format(
          "  <BatchDataView ViewName=\"{}\" BatchIDColumn=\"batch_id\" TagNameColumn=\"tag_name\" "
          "ValueColumn=\"value\" FilterColumns=\"\" TimeColumn=\"rec_time\" "
          "NumSyntheticBatchTags=\"2\"/>\n",
          view);
      Line line;
      line.work =
          fmt::format("batch-view open, {} tag names, 2 instance tags, local", Thousands(names));
      for (const int c : {0, 1}) {
        const std::string source = fmt::format("ScaleView{}_{}", names, c);
        WriteSource(source, PgLocal(), true, c != 0, {}, element);
        line.dalvex[c] = [source, view](bool keep) {
          std::unique_ptr<HostSource> opened;
          Timed timed = Time([&](Timed&) { opened = std::make_unique<HostSource>(source); });
          if (keep) timed.values = opened->TagNames(view);
          return timed;
        };
        const std::string counted = fmt::format("ScaleView{}_Counted{}", names, c);
        WriteSource(counted, PgCounted(), true, c != 0, {}, element);
        line.counts[c] = Count([&] { HostSource opened(counted); });
      }
      line.alternative = [this, view](bool keep) {
        return Time([&](Timed& timed) {
          Session session;
          session.Open(PgLocal());
          std::vector<std::string> names = ViewTagNames(session, view, "tag_name", 2);
          if (keep) timed.values = std::move(names);
        });
      };
      line.counts[2] = Count([&] { ViewTagNames(CountedSession(), view, "tag_name", 2); });
      if (names == sizes_.view_names) line.goal = {Goal::Kind::kSeconds, 0.2};
      ok = table_.Measure(line) && ok;
    }
    return ok;
  }

  const Options& o_;
  ScaleSizes sizes_;
  Table table_;
  DelayProxyProcess proxy_;
  std::string credentials_;
  Session local_;
  Session sqlite_;
  std::unique_ptr<StatementCounter> counter_;
  std::unique_ptr<Session> counted_session_;
};

int Main(int argc, char** argv) {
  const Options o = Parse(argc, argv);
  DataFolder();
  orsel2_initialize();
  bool ok = false;
  {
    ScaleBench bench(o);
    ok = bench.Run();
  }
  orsel2_uninitialize();
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace dalvex::bench

int main(int argc, char** argv) {
  try {
    return dalvex::bench::Main(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "dalvex_scale_bench: %s\n", error.what());
    return 2;
  }
}
