// The figures of the failover suite (scripts/failover), each beside its goal. For every
// scenario folder it reads:
//   scenario.txt  title=…, query_timeout=…, sqlite_query_timeout=… (seconds)
//   calls.tsv     the calls of dalvex_failover_host
//   events.tsv    name <TAB> ms since 1970: loss, promote, thaw, end
//   stored.txt    the sequence numbers of the rows on the surviving server, one a line
// and prints a block of figures; with --table, one table row per scenario instead. A time
// shown as ">20.1 s" is that of a call that returned only when the frozen server was thawed at
// the end of the run, or never: it would have taken longer. It only measures: it exits 0
// whether or not the goals are met.
//
//   dalvex_failover_report [--table] FOLDER...
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Call {
  std::string kind;
  int64_t start = 0;
  int64_t milliseconds = 0;
  std::string result;
  long sequence = 0;
  int64_t end() const { return start + milliseconds; }
  bool ok() const { return result == "ok"; }
};

struct Figures {
  std::string title;
  double query_timeout = 0;
  double sqlite_query_timeout = 0;
  int reads = 0;
  int failed_reads = 0;
  double slowest_read = 0;
  bool read_unfinished = false;  // the slowest read did not return before the thaw
  int sqlite_reads = 0;
  double sqlite_slowest = 0;
  bool sqlite_unfinished = false;
  int writes_acknowledged = 0;
  int writes_failed = 0;
  int missing = 0;
  int duplicated = 0;
  int failed_but_stored = 0;
  bool stored_known = false;
  std::optional<double> promotion_to_write;  // set when there was a promotion
  bool promoted_without_write = false;
  // A write that was still waiting on the lost server at the promotion: how long after the
  // promotion it ended, and how long after that the next write was acknowledged.
  std::optional<double> write_held_past_promotion;
  std::optional<double> held_write_to_next;
  double longest_write_gap = 0;
};

std::map<std::string, std::string> ReadSettings(const std::string& path) {
  std::map<std::string, std::string> settings;
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) {
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos) settings[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return settings;
}

std::vector<Call> ReadCalls(const std::string& path) {
  std::vector<Call> calls;
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) {
    std::istringstream fields(line);
    Call call;
    std::string start, milliseconds, sequence;
    if (std::getline(fields, call.kind, '\t') && std::getline(fields, start, '\t') &&
        std::getline(fields, milliseconds, '\t') && std::getline(fields, call.result, '\t') &&
        std::getline(fields, sequence, '\t')) {
      call.start = std::stoll(start);
      call.milliseconds = std::stoll(milliseconds);
      call.sequence = std::stol(sequence);
      calls.push_back(call);
    }
  }
  return calls;
}

std::map<std::string, int64_t> ReadEvents(const std::string& path) {
  std::map<std::string, int64_t> events;
  std::ifstream file(path);
  std::string name;
  int64_t at = 0;
  while (file >> name >> at) events.emplace(name, at);  // the first of each name counts
  return events;
}

Figures Measure(const std::string& folder) {
  Figures f;
  const auto settings = ReadSettings(folder + "/scenario.txt");
  f.title = settings.contains("title") ? settings.at("title") : folder;
  f.query_timeout =
      settings.contains("query_timeout") ? std::stod(settings.at("query_timeout")) : 0;
  f.sqlite_query_timeout = settings.contains("sqlite_query_timeout")
                               ? std::stod(settings.at("sqlite_query_timeout"))
                               : 0;
  const std::vector<Call> calls = ReadCalls(folder + "/calls.tsv");
  const auto events = ReadEvents(folder + "/events.tsv");

  // A call that returned only when the frozen server was thawed was held by it: its time is a
  // lower bound, shown as one.
  const int64_t thawed = events.contains("thaw") ? events.at("thaw") : INT64_MAX;
  const auto held = [&](const Call& call) {
    return call.result == "unfinished" || call.end() >= thawed;
  };
  std::set<long> acknowledged, failed;
  std::vector<int64_t> acknowledged_at;
  for (const Call& call : calls) {
    const double seconds = call.milliseconds / 1000.0;
    if (call.kind == "read") {
      ++f.reads;
      if (!call.ok()) ++f.failed_reads;
      if (seconds >= f.slowest_read) {
        f.slowest_read = seconds;
        f.read_unfinished = held(call);
      }
    } else if (call.kind == "sqlite") {
      ++f.sqlite_reads;
      if (seconds >= f.sqlite_slowest) {
        f.sqlite_slowest = seconds;
        f.sqlite_unfinished = held(call);
      }
    } else if (call.kind == "write") {
      if (call.ok()) {
        ++f.writes_acknowledged;
        acknowledged.insert(call.sequence);
        acknowledged_at.push_back(call.end());
      } else {
        ++f.writes_failed;
        if (call.sequence != 0) failed.insert(call.sequence);
      }
    }
  }

  std::ifstream stored_file(folder + "/stored.txt");
  if (stored_file) {
    f.stored_known = true;
    std::map<long, int> stored;
    for (long sequence; stored_file >> sequence;) ++stored[sequence];
    for (long sequence : acknowledged) {
      if (!stored.contains(sequence)) ++f.missing;
    }
    for (const auto& [sequence, count] : stored) {
      if (count > 1) f.duplicated += count - 1;
      if (failed.contains(sequence)) ++f.failed_but_stored;
    }
  }

  std::sort(acknowledged_at.begin(), acknowledged_at.end());
  if (events.contains("promote")) {
    const int64_t promoted = events.at("promote");
    const auto first = std::upper_bound(acknowledged_at.begin(), acknowledged_at.end(), promoted);
    if (first != acknowledged_at.end()) {
      f.promotion_to_write = (*first - promoted) / 1000.0;
    } else {
      f.promoted_without_write = true;
    }
    for (const Call& call : calls) {
      if (call.kind != "write" || call.start >= promoted || call.end() <= promoted) continue;
      f.write_held_past_promotion = (call.end() - promoted) / 1000.0;
      const auto next =
          std::upper_bound(acknowledged_at.begin(), acknowledged_at.end(), call.end());
      if (next != acknowledged_at.end()) f.held_write_to_next = (*next - call.end()) / 1000.0;
    }
  }
  // From the loss on: before it, writes are as regular as the host makes them.
  int64_t last = events.contains("loss") ? events.at("loss") : 0;
  const int64_t end = events.contains("end") ? events.at("end") : 0;
  for (int64_t at : acknowledged_at) {
    if (last != 0 && at > last)
      f.longest_write_gap = std::max(f.longest_write_gap, (at - last) / 1000.0);
    if (last == 0 || at > last) last = at;
  }
  if (end > last && last != 0)
    f.longest_write_gap = std::max(f.longest_write_gap, (end - last) / 1000.0);
  return f;
}

const char* Mark(bool met) { return met ? "met" : "MISSED"; }

std::string Seconds(double seconds, bool unfinished) {
  char text[32];
  std::snprintf(text, sizeof text, "%s%.1f s", unfinished ? ">" : "", seconds);
  return text;
}

std::string Pair(int first, int second, const char* between) {
  return std::to_string(first) + between + std::to_string(second);
}

std::string Format(const char* format, double first, double second = 0) {
  char text[96];
  std::snprintf(text, sizeof text, format, first, second);
  return text;
}

std::string PromotionText(const Figures& f) {
  if (f.promoted_without_write) return "none after it";
  if (!f.promotion_to_write) return "-";
  return Seconds(*f.promotion_to_write, false);
}

bool PromotionMet(const Figures& f) {
  return !f.promoted_without_write && (!f.promotion_to_write || *f.promotion_to_write <= 2.0);
}

// One figure: what it is, its value, and its goal and whether it was met, or a note.
void Line(const std::string& what, const std::string& value, const std::string& goal = "",
          std::optional<bool> met = std::nullopt) {
  std::printf("  %-44s %-14s", what.c_str(), value.c_str());
  if (met) {
    std::printf(" goal: %-40s %s", goal.c_str(), Mark(*met));
  } else if (!goal.empty()) {
    std::printf(" %s", goal.c_str());
  }
  std::printf("\n");
}

void PrintBlock(const Figures& f) {
  const double read_limit = f.query_timeout + 2;
  const double sqlite_limit = f.sqlite_query_timeout + 2;
  std::printf("== %s\n", f.title.c_str());
  Line("reads done / failed", Pair(f.reads, f.failed_reads, " / "), "0 failed",
       f.failed_reads == 0);
  Line("slowest read", Seconds(f.slowest_read, f.read_unfinished),
       Format("at most %.0f s (QueryTimeout %.0f s + 2 s)", read_limit, f.query_timeout),
       !f.read_unfinished && f.slowest_read <= read_limit);
  Line("SQLite source's slowest read (" + std::to_string(f.sqlite_reads) + " reads)",
       Seconds(f.sqlite_slowest, f.sqlite_unfinished),
       Format("at most %.0f s (its QueryTimeout %.0f s + 2 s)", sqlite_limit,
              f.sqlite_query_timeout),
       !f.sqlite_unfinished && f.sqlite_slowest <= sqlite_limit);
  Line("writes acknowledged / failed", Pair(f.writes_acknowledged, f.writes_failed, " / "),
       "(a write during the loss may fail; it is reported)");
  if (f.stored_known) {
    Line("acknowledged rows missing / rows duplicated", Pair(f.missing, f.duplicated, " / "),
         "0 / 0", f.missing == 0 && f.duplicated == 0);
    Line("failed writes stored all the same", std::to_string(f.failed_but_stored),
         "(a failed write may or may not be stored)");
  } else {
    Line("acknowledged rows missing / rows duplicated", "not counted", "0 / 0", false);
  }
  if (f.promotion_to_write || f.promoted_without_write) {
    Line("promotion to the first acknowledged write", PromotionText(f), "at most 2 s",
         PromotionMet(f));
  }
  if (f.write_held_past_promotion) {
    // A write sent to a frozen primary before the promotion waits out its QueryTimeout.
    Line("write in flight at the promotion ended", Seconds(*f.write_held_past_promotion, false),
         f.held_write_to_next ? Format("after it; the next write was acknowledged %.1f s later",
                                       *f.held_write_to_next)
                              : "after it; no write was acknowledged later");
  }
  Line("longest time without an acknowledged write", Seconds(f.longest_write_gap, false));
  std::printf("\n");
}

void PrintTable(const std::vector<Figures>& all) {
  std::vector<std::vector<std::string>> rows = {{"scenario", "reads failed", "slowest read",
                                                 "SQLite slowest", "writes failed",
                                                 "missing / dup.", "promotion -> write"}};
  for (const Figures& f : all) {
    rows.push_back({f.title, Pair(f.failed_reads, f.reads, " of "),
                    Seconds(f.slowest_read, f.read_unfinished),
                    Seconds(f.sqlite_slowest, f.sqlite_unfinished),
                    Pair(f.writes_failed, f.writes_failed + f.writes_acknowledged, " of "),
                    f.stored_known ? Pair(f.missing, f.duplicated, " / ") : "?", PromotionText(f)});
  }
  const Figures& first = all.front();
  rows.push_back({"goal", "0", Format("<= %.0f s", first.query_timeout + 2),
                  Format("<= %.0f s", first.sqlite_query_timeout + 2), "(reported)", "0 / 0",
                  "<= 2 s"});
  std::vector<std::size_t> widths(rows.front().size(), 0);
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  }
  for (std::size_t r = 0; r < rows.size(); ++r) {
    std::string line = "|";
    for (std::size_t i = 0; i < rows[r].size(); ++i) {
      line += " " + rows[r][i] + std::string(widths[i] - rows[r][i].size(), ' ') + " |";
    }
    std::printf("%s\n", line.c_str());
    if (r == 0) {
      line = "|";
      for (std::size_t width : widths) line += std::string(width + 2, '-') + "|";
      std::printf("%s\n", line.c_str());
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool table = false;
  std::vector<Figures> all;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--table") {
      table = true;
    } else {
      all.push_back(Measure(argument));
    }
  }
  if (all.empty()) {
    std::fprintf(stderr, "usage: dalvex_failover_report [--table] FOLDER...\n");
    return 2;
  }
  if (table) {
    PrintTable(all);
  } else {
    for (const Figures& f : all) PrintBlock(f);
  }
  return 0;
}
