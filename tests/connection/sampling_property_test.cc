// Historical reads with and without ServerSideSampling on tables of random rows: both must give
// the matrix that follows from the rows inserted, and the same matrix wherever one row decides.
//
// Rounds are seeded; a failure names the round's seed. DALVEX_PROPERTY_SEED=N runs the rounds
// from seed N on (the failing round then comes first), DALVEX_PROPERTY_ROUNDS=M runs M of them.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "connection_test_support.h"

namespace dalvex::testing {
namespace {

constexpr std::uint64_t kDefaultSeed = 20240301;
constexpr int kDefaultRounds = 40;
constexpr int kReadsPerRound = 40;
// Enough failure messages to see a pattern; the rest would only bury it.
constexpr int kMaxReports = 8;
// The last sample time a read may reach, so that every time stays within the calendars.
constexpr std::int64_t kLatestEnd = 4'000'000'000;  // 2096

const char* const kTables[] = {"P", "Q"};
const char* const kColumns[] = {"TIME", "Id", "D", "I", "S"};

std::uint64_t EnvNumber(const char* name, std::uint64_t fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::stoull(value) : fallback;
}

// A draw from [low, high]; the same on every standard library, unlike the distributions.
class Random {
 public:
  explicit Random(std::uint64_t seed) : engine_(seed) {}
  std::int64_t Between(std::int64_t low, std::int64_t high) {
    return low + static_cast<std::int64_t>(engine_() % static_cast<std::uint64_t>(high - low + 1));
  }
  bool Chance(int percent) { return Between(1, 100) <= percent; }
  template <typename T>
  const T& Pick(const std::vector<T>& items) {
    return items[static_cast<std::size_t>(Between(0, static_cast<std::int64_t>(items.size()) - 1))];
  }
  std::mt19937_64& engine() { return engine_; }

 private:
  std::mt19937_64 engine_;
};

// One row as inserted, and what the database and the library make of its time.
struct TestRow {
  int id = 0;
  std::optional<std::string> time;  // the time column's text; nothing for NULL
  // The time as the database orders and compares it: the text itself on SQLite (which keeps
  // these times as texts), a fixed-width text with microseconds elsewhere.
  std::string key;
  // Seconds since 1970 as the library reads the time, fraction cut; -1 when it cannot.
  std::int64_t seconds = -1;
  std::optional<double> d;
  std::optional<std::int32_t> i;
  std::optional<std::string> s;
};

// The value of `column` that a read of `row` hands out.
Value Expected(const TestRow& row, std::string_view column) {
  if (column == "TIME") return row.seconds > 0 ? S(UtcText(row.seconds)) : kNull;
  if (column == "Id") return F(static_cast<float>(row.id));
  if (column == "D") return row.d ? F(static_cast<float>(*row.d)) : kNull;
  if (column == "I") return row.i ? F(static_cast<float>(*row.i)) : kNull;
  return row.s ? S(*row.s) : kNull;
}

std::string Literal(const std::optional<std::string>& text) {
  return text ? fmt::format("'{}'", *text) : "NULL";
}

class SamplingPropertyTest : public ConnectionTest {
 protected:
  bool sqlite() const { return !db_->is_postgres() && !db_->is_mariadb(); }

  // How the database compares a time with the literal of `seconds` in a statement.
  std::string BoundKey(std::int64_t seconds) const {
    return sqlite() ? UtcText(seconds) : UtcText(seconds) + ".000000";
  }

  // A row at `seconds` plus `micros`, written as the database keeps it.
  void SetTime(TestRow& row, std::int64_t seconds, int micros, Random& random) const {
    row.seconds = seconds;
    if (!sqlite()) {
      row.time = micros == 0 ? UtcText(seconds) : fmt::format("{}.{:06}", UtcText(seconds), micros);
      row.key = fmt::format("{}.{:06}", UtcText(seconds), micros);
      return;
    }
    std::string text = UtcText(seconds);
    if (micros != 0) {
      // One, three or six digits, as texts written by different programs have them.
      const int digits = random.Pick(std::vector<int>{1, 3, 6});
      text += fmt::format(".{:06}", micros).substr(0, digits + 1);
    } else if (seconds % 86400 == 0 && random.Chance(50)) {
      text.resize(10);  // a date alone is midnight
    }
    row.time = text;
    row.key = text;
  }

  // Rows of one table: times on a grid of `grid` seconds and off it, duplicates, gaps, rows
  // without a time or with NULL values; on SQLite also texts that hold no time.
  std::vector<TestRow> MakeRows(Random& random, int first_id) const {
    const std::int64_t grid = random.Pick(std::vector<std::int64_t>{1, 5, 10, 60, 300});
    const int n = static_cast<int>(random.Between(20, 120));
    // Around a midnight, so that some reads cross a day.
    std::int64_t t = kT0 + random.Between(0, 30) * 86400 - random.Between(0, n * grid);
    std::vector<TestRow> rows;
    int micros = 0;
    for (int k = 0; k < n; ++k) {
      TestRow row;
      row.id = first_id + k;
      if (random.Chance(5)) {
        // A NULL time: no text, no key.
      } else if (!rows.empty() && random.Chance(15) && rows.back().time) {
        // The same time again; which of the two a read takes is the database's choice.
        row.time = rows.back().time;
        row.key = rows.back().key;
        row.seconds = rows.back().seconds;
      } else {
        const int kind = static_cast<int>(random.Between(1, 100));
        if (kind <= 55) {
          t += grid * random.Between(1, 3);
        } else if (kind <= 75) {
          t += random.Between(1, grid);
        } else if (kind <= 85) {
          t += grid * random.Between(10, 50);  // a gap
        } else if (kind <= 90) {
          t = t - t % 86400 + 86400;  // the next midnight
        }
        // Otherwise the same second again, with another fraction.
        micros = random.Chance(25) ? static_cast<int>(random.Between(1, 999999)) : 0;
        SetTime(row, t, micros, random);
      }
      if (!random.Chance(15)) {
        switch (random.Between(0, 2)) {
          case 0:  // exact in a float
            row.d = static_cast<double>(random.Between(-(1 << 20), 1 << 20)) / 16;
            break;
          case 1:  // rounded to a float
            row.d = static_cast<double>(random.Between(-(1LL << 40), 1LL << 40)) / 16;
            break;
          default:
            row.d = std::ldexp(static_cast<double>(random.Between(1, 1LL << 52)),
                               static_cast<int>(random.Between(-60, 10)));
        }
      }
      if (!random.Chance(15)) {
        row.i = static_cast<std::int32_t>(random.Chance(80) ? random.Between(-1000, 1000)
                                                            : random.Between(INT32_MIN, INT32_MAX));
      }
      if (!random.Chance(15)) row.s = fmt::format("s{}-{}", row.id, random.Between(0, 99999));
      rows.push_back(std::move(row));
    }
    if (sqlite()) {
      // Texts that are no time, sorting before every time, after every time, and among them.
      std::vector<std::string> junk;
      if (random.Chance(50)) junk.push_back("(none)");
      if (random.Chance(50)) junk.push_back("n/a");
      std::vector<const TestRow*> timed;
      for (const TestRow& row : rows) {
        if (row.seconds > 0 && row.key.size() >= 19) timed.push_back(&row);
      }
      for (int k = random.Between(0, 3); k > 0 && !timed.empty(); --k)
        junk.push_back(random.Pick(timed)->key.substr(0, 17) + "99");  // second 99: no time
      for (const std::string& text : junk) {
        TestRow row;
        row.id = first_id + static_cast<int>(rows.size());
        row.time = text;
        row.key = text;
        row.i = static_cast<std::int32_t>(random.Between(-1000, 1000));
        row.s = "junk " + text;
        rows.push_back(std::move(row));
      }
    }
    return rows;
  }

  void Fill(const char* table, std::vector<TestRow> rows, Random& random) {
    // The database's own order of equal times should not follow the order of the ids.
    std::shuffle(rows.begin(), rows.end(), random.engine());
    std::vector<std::string> statements{fmt::format(R"(DELETE FROM "{}")", table)};
    for (std::size_t k = 0; k < rows.size(); k += 50) {
      std::string values;
      for (std::size_t r = k; r < std::min(rows.size(), k + 50); ++r) {
        const TestRow& row = rows[r];
        values += fmt::format("{}({}, {}, {}, {}, {})", r == k ? "" : ", ", Literal(row.time),
                              row.id, row.d ? fmt::format("{}", *row.d) : "NULL",
                              row.i ? fmt::format("{}", *row.i) : "NULL", Literal(row.s));
      }
      statements.push_back(fmt::format(
          R"(INSERT INTO "{}" ("TIME", "Id", "D", "I", "S") VALUES {})", table, values));
    }
    db_->Execute(statements);
  }
};
DALVEX_ON_EVERY_DATABASE(SamplingPropertyTest);

struct Read {
  std::int64_t start = 0, step = 0;
  std::uint32_t count = 1;
  std::vector<std::pair<int, const char*>> tags;  // (table, column)

  std::int64_t Sample(std::uint32_t k) const { return start + std::int64_t{k} * step; }
};

// A read aimed at the rows of `aim`: starts among, on, next to and before the rows, or 0;
// steps of 0, 1, about the rows' spacing, no divisor of it, longer than all the rows; counts
// of 1, 2 and more; sometimes a sample set on a row's second, the last one above all (a row
// with a fraction of a second there is read at that sample). Tags of one table or both in
// random order, the Id always (it names the row), one repeated now and then.
Read MakeRead(Random& random, const std::vector<TestRow>& aim) {
  std::vector<std::int64_t> times, fractional;
  for (const TestRow& row : aim) {
    if (row.seconds <= 0) continue;
    times.push_back(row.seconds);
    if (row.key.size() > 19 && row.key.find_first_not_of("0", 20) != std::string::npos)
      fractional.push_back(row.seconds);
  }
  if (times.empty()) times.push_back(kT0);
  std::sort(times.begin(), times.end());
  const std::int64_t first = times.front(), last = times.back();
  const std::int64_t span = std::max<std::int64_t>(last - first, 1);
  const std::int64_t spacing =
      std::max<std::int64_t>(span / static_cast<std::int64_t>(times.size()), 1);

  Read read;
  const int count_kind = static_cast<int>(random.Between(1, 100));
  read.count = count_kind <= 10   ? 1
               : count_kind <= 20 ? 2
                                  : static_cast<std::uint32_t>(random.Between(3, 300));
  const int start_kind = static_cast<int>(random.Between(1, 100));
  if (start_kind <= 5) {
    // Start 0: the initial row is the latest of all, and one sample from 1970 on lies among
    // the rows.
    read.step =
        random.Between(first, last) / random.Between(1, std::max<std::int64_t>(read.count - 1, 1));
  } else {
    const int step_kind = static_cast<int>(random.Between(1, 100));
    if (step_kind <= 10) {
      read.step = 0;
    } else if (step_kind <= 20) {
      read.step = 1;
    } else if (step_kind <= 45) {
      read.step = spacing * random.Between(1, 4);
    } else if (step_kind <= 70) {
      read.step = random.Between(1, 3 * spacing);  // mostly no divisor of the spacing
    } else if (step_kind <= 85) {
      read.step = span + random.Between(1, span);
    } else {
      read.step = random.Between(1, std::max<std::int64_t>(span / 3, 1));
    }
    if (start_kind <= 35) {
      const std::int64_t on =
          !fractional.empty() && random.Chance(60) ? random.Pick(fractional) : random.Pick(times);
      const std::int64_t k = random.Chance(50) ? read.count - 1 : random.Between(0, read.count - 1);
      read.start = on - k * read.step;
      if (read.start <= 0) read.start = on;
    } else if (start_kind <= 60) {
      read.start = random.Between(first - span / 3, last + span / 3);
    } else if (start_kind <= 75) {
      read.start = random.Pick(times);  // duplicated times included
    } else if (start_kind <= 85) {
      read.start = random.Pick(times) + random.Between(-1, 1);
    } else {
      read.start = first - random.Between(1, span);
    }
  }
  if (read.step > 0) {
    read.count = static_cast<std::uint32_t>(
        std::min<std::int64_t>(read.count, (kLatestEnd - read.start) / read.step));
  }
  for (int t = 0; t < 2; ++t) {
    if (t == 1 && !read.tags.empty() && random.Chance(40)) continue;
    for (const char* column : kColumns) {
      if (std::string_view(column) == "Id" || random.Chance(60)) read.tags.emplace_back(t, column);
    }
  }
  if (random.Chance(20)) read.tags.push_back(random.Pick(read.tags));
  std::shuffle(read.tags.begin(), read.tags.end(), random.engine());
  return read;
}

// For each sample of `read`, the rows of `rows` whose values it must hold: those with the
// greatest time at or before it, several when that time is duplicated, none when no row is.
// Sample 0 is the latest row at or before the start, as the database compares times (the
// latest row of all for start 0). Later samples take the latest row after the start and up to
// start + count * step, as the database compares, whose time as the library reads it is at or
// before the sample; if there is none they hold sample 0.
std::vector<std::vector<const TestRow*>> Oracle(const std::vector<TestRow>& rows, const Read& read,
                                                const std::string& start_key,
                                                const std::string& end_key) {
  const auto latest = [](const std::vector<const TestRow*>& found) {
    std::vector<const TestRow*> best;
    for (const TestRow* row : found) {
      if (!best.empty() && row->key < best[0]->key) continue;
      if (!best.empty() && best[0]->key < row->key) best.clear();
      best.push_back(row);
    }
    return best;
  };
  std::vector<const TestRow*> initial;
  for (const TestRow& row : rows) {
    if (row.time && (read.start == 0 || row.key <= start_key)) initial.push_back(&row);
  }
  std::vector<std::vector<const TestRow*>> expected{latest(initial)};
  for (std::uint32_t k = 1; k < read.count; ++k) {
    std::vector<const TestRow*> found;
    for (const TestRow& row : rows) {
      if (row.time && row.key > start_key && row.key <= end_key && row.seconds > 0 &&
          row.seconds <= read.Sample(k)) {
        found.push_back(&row);
      }
    }
    expected.push_back(found.empty() ? expected[0] : latest(found));
  }
  return expected;
}

std::string DescribeRow(const TestRow& row) {
  return fmt::format("id {} time {} d {} i {} s {}", row.id, Literal(row.time),
                     row.d ? fmt::format("{}", *row.d) : "NULL",
                     row.i ? fmt::format("{}", *row.i) : "NULL", Literal(row.s));
}

// Checks the cells of table `t` in the two matrices of `read` against the oracle; adds a
// failure for the first wrong sample. Returns whether there was one.
bool CheckTable(int t, const std::vector<TestRow>& rows, const Read& read,
                const std::string& start_key, const std::string& end_key,
                const std::vector<Row>& every_row, const std::vector<Row>& sampled) {
  std::vector<std::size_t> positions;
  for (std::size_t p = 0; p < read.tags.size(); ++p) {
    if (read.tags[p].first == t) positions.push_back(p);
  }
  if (positions.empty()) return false;
  const auto cells = [&](const Row& row) {
    Row part;
    for (const std::size_t p : positions) part.push_back(row[p]);
    return part;
  };
  const auto values = [&](const TestRow* row) {
    Row part;
    for (const std::size_t p : positions)
      part.push_back(row == nullptr ? kNull : Expected(*row, read.tags[p].second));
    return part;
  };
  const std::vector<std::vector<const TestRow*>> expected = Oracle(rows, read, start_key, end_key);
  for (std::uint32_t k = 0; k < read.count; ++k) {
    std::vector<Row> allowed;
    for (const TestRow* row : expected[k]) allowed.push_back(values(row));
    if (allowed.empty()) allowed.push_back(values(nullptr));
    const Row a = cells(every_row[k]), b = cells(sampled[k]);
    const bool a_allowed = std::find(allowed.begin(), allowed.end(), a) != allowed.end();
    const bool b_allowed = std::find(allowed.begin(), allowed.end(), b) != allowed.end();
    // Of rows sharing the deciding time, either path may take any.
    if (a_allowed && b_allowed && (a == b || expected[k].size() > 1)) continue;
    std::string columns, may_be, near;
    for (const std::size_t p : positions) columns += fmt::format(" {}", read.tags[p].second);
    for (const TestRow* row : expected[k]) may_be += "\n    " + DescribeRow(*row);
    const std::int64_t sample = read.Sample(k);
    for (const TestRow& row : rows) {
      if (row.seconds >= sample - std::max<std::int64_t>(read.step, 1) && row.seconds <= sample + 1)
        near += "\n    " + DescribeRow(row);
    }
    ADD_FAILURE() << fmt::format(
        "sample {} at {} ({}), table {}, columns{}:\n  without sampling {}{}\n  with sampling    "
        "{}{}\n  the rows it may be:{}\n  rows from one step before to one second after it:{}",
        k, sample, UtcText(sample), kTables[t], columns, Describe(a),
        a_allowed ? "" : "  <- none of them", Describe(b), b_allowed ? "" : "  <- none of them",
        may_be.empty() ? " none (all null)" : may_be, near);
    return true;
  }
  return false;
}

TEST_P(SamplingPropertyTest, BothReadsGiveTheMatrixOfTheRowsInserted) {
  // MariaDB's DATETIME keeps no fraction of a second unless asked to.
  const std::string ts = db_->is_mariadb() ? "DATETIME(6)" : db_->timestamp_type();
  for (const char* table : kTables) {
    db_->Execute({fmt::format(R"(CREATE TABLE "{}" ("TIME" {}, "Id" INTEGER,)"
                              R"( "D" DOUBLE PRECISION, "I" INTEGER, "S" VARCHAR(24)))",
                              table, ts)});
  }
  // Q's intervals are looked up in the index where the server can (PostgreSQL), P's grouped.
  db_->Execute({R"(CREATE INDEX "Q_TIME" ON "Q" ("TIME"))"});
  // Without Debug entries: thousands of statements would only slow the reads down.
  DataSource every_row(*db_);
  every_row.Set("Tables", "P|Q");
  every_row.Set("LogLevel", "3");
  ASSERT_EQ(every_row.Open(), ORSEL2_OK);
  DataSource sampled(*db_);
  sampled.Set("Tables", "P|Q");
  sampled.Set("LogLevel", "3");
  sampled.Set("ServerSideSampling", "1");
  ASSERT_EQ(sampled.Open(), ORSEL2_OK);

  const std::uint64_t first_seed = EnvNumber("DALVEX_PROPERTY_SEED", kDefaultSeed);
  const std::uint64_t rounds = EnvNumber("DALVEX_PROPERTY_ROUNDS", kDefaultRounds);
  int reports = 0;
  for (std::uint64_t round = 0; round < rounds && reports < kMaxReports; ++round) {
    const std::uint64_t seed = first_seed + round;
    Random random(seed);
    std::vector<TestRow> rows[2];
    for (int t = 0; t < 2; ++t) {
      rows[t] = MakeRows(random, 1 + 1000 * t);
      Fill(kTables[t], rows[t], random);
    }
    for (int r = 0; r < kReadsPerRound && reports < kMaxReports; ++r) {
      const Read read = MakeRead(random, rows[random.Between(0, 1)]);
      SCOPED_TRACE(fmt::format(
          "seed {} (DALVEX_PROPERTY_SEED={} repeats it first), read {}: start {} ({}) step {} "
          "count {}",
          seed, seed, r, read.start, UtcText(read.start), read.step, read.count));
      std::vector<orsel2_tag> every_row_tags, sampled_tags;
      for (const auto& [t, column] : read.tags) {
        every_row_tags.push_back(every_row.Tag(kTables[t], column));
        sampled_tags.push_back(sampled.Tag(kTables[t], column));
      }
      const auto start = static_cast<std::int32_t>(read.start);
      const auto step = static_cast<std::int32_t>(read.step);
      const std::vector<Row> a = every_row.ReadHistory(every_row_tags, start, step, read.count);
      const std::vector<Row> b = sampled.ReadHistory(sampled_tags, start, step, read.count);
      if (a.size() != read.count || b.size() != read.count) {
        ADD_FAILURE() << "rows: " << a.size() << " without sampling, " << b.size() << " with";
        ++reports;
        continue;
      }
      const std::string start_key = BoundKey(read.start);
      const std::string end_key = BoundKey(read.Sample(read.count));
      for (int t = 0; t < 2 && reports < kMaxReports; ++t) {
        if (CheckTable(t, rows[t], read, start_key, end_key, a, b)) ++reports;
      }
    }
  }
  // A read that failed would show here, and so would a fall back to reading every row, which
  // would leave nothing to compare.
  for (const DataSource* source : {&every_row, &sampled}) {
    for (const LogEntry& entry : source->Log()) {
      if (entry.level != "Information" || entry.message.starts_with("ServerSideSampling"))
        ADD_FAILURE() << entry.level << ": " << entry.message;
    }
  }
}

}  // namespace
}  // namespace dalvex::testing
