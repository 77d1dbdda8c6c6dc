// Repeated entries folded into counts, through OrselUtl with a clock the test moves.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "log_text.h"
#include "logging/orsel_utl.h"
#include "support/temp_folder.h"

namespace dalvex {
namespace {

// The context of every entry; the readers below find the message just after its bracket.
constexpr const char* kContext = "Test::Fold";

// The logger reads its time from a lambda that returns now_, so each entry gets the time the test
// chose; folder_ is declared before log_, so it is built first and destroyed last.
class LogFoldingTest : public ::testing::Test {
 protected:
  void Log(std::int64_t at, std::int32_t level, const std::string& message,
           const std::string& detail = "") {
    // now_ is atomic because the concurrent test moves it from one thread while the others log.
    now_ = at;
    log_->Log(level, message, kContext, detail);
  }

  // Ends the logger, so that it writes the counts it still holds, and reads back each entry as
  // its level, context, detail and message, without the stamp.
  std::vector<std::string> EntriesAfterClose() {
    const std::string path = log_->LogFilePath();
    log_.reset();
    const std::optional<testing::ParsedLog> parsed =
        testing::ParseWholeLog(testing::ReadFile(path));
    if (!parsed) {
      ADD_FAILURE() << "the log is not whole";
      return {};
    }
    // kStamp strips the date, offset and thread from the head; kRepeatedAt turns the time of day
    // that a count quotes into T, so expected entries can be written out.
    static const std::regex kStamp(R"(^\[[^\]]*\] \[TID:\d+\] )");
    static const std::regex kRepeatedAt(R"(^The entry of \d\d:\d\d:\d\d\.\d{3} )");
    std::vector<std::string> entries;
    for (const testing::ParsedEntry& entry : parsed->entries)
      entries.push_back(std::regex_replace(entry.head, kStamp, "") + " " +
                        std::regex_replace(entry.message, kRepeatedAt, "The entry of T "));
    return entries;
  }

  testing::ScopedDataFolder folder_;
  std::atomic<std::int64_t> now_{0};
  // Optional so that EntriesAfterClose and the tests can destroy the logger mid-test and read what
  // its close wrote.
  std::optional<OrselUtl> log_{std::in_place, "Fold", kDefaultLogFileSize, kDefaultLogLevel,
                               [this] { return now_.load(); }};
};

struct Step {
  std::int64_t at;  // milliseconds
  std::int32_t level;
  std::string message;
  std::string detail;
};

struct FoldCase {
  const char* name;
  std::vector<Step> steps;
  std::vector<std::string> entries;
};

// The two share their first 300 bytes and differ only in the last one.
const std::string kLong1 = std::string(300, 'x') + "1";  // beyond what the table keeps whole
const std::string kLong2 = std::string(300, 'x') + "2";

// "T" stands for the time of day of the repeated entry, which the test cannot choose.
const FoldCase kFoldCases[] = {
    {"identical failures are counted; closing writes the count",
     {{0, kLogError, "boom", ""}, {1000, kLogError, "boom", ""}, {2500, kLogError, "boom", ""}},
     {"[Error] [Test::Fold] boom",
      "[Error] [Test::Fold] The entry of T was repeated 2 times, from 1.0 s to 2.5 s after it: "
      "boom"}},
    {"a single repeat",
     {{0, kLogCritical, "boom", ""}, {400, kLogCritical, "boom", ""}},
     {"[Critical] [Test::Fold] boom",
      "[Critical] [Test::Fold] The entry of T was repeated once, 0.4 s after it: boom"}},
    {"Debug and Information entries are written each time; the failures among them still fold",
     {{0, kLogError, "boom", ""},
      {100, kLogDebug, "Connecting...", ""},
      {200, kLogError, "boom", ""},
      {300, kLogDebug, "Connecting...", ""},
      {400, kLogError, "boom", ""},
      {500, kLogInformation, "Connected.", ""},
      {600, kLogInformation, "Connected.", ""}},
     {"[Error] [Test::Fold] boom", "[Debug] [Test::Fold] Connecting...",
      "[Debug] [Test::Fold] Connecting...", "[Information] [Test::Fold] Connected.",
      "[Information] [Test::Fold] Connected.",
      "[Error] [Test::Fold] The entry of T was repeated 2 times, from 0.2 s to 0.4 s after it: "
      "boom"}},
    {"warnings fold like errors",
     {{0, kLogWarning, "slow", ""}, {100, kLogWarning, "slow", ""}},
     {"[Warning] [Test::Fold] slow",
      "[Warning] [Test::Fold] The entry of T was repeated once, 0.1 s after it: slow"}},
    {"the key again after its window: the count, then the entry, which opens a new window",
     {{0, kLogError, "boom", ""},
      {4000, kLogError, "boom", ""},
      {9900, kLogError, "boom", ""},
      {10000, kLogError, "boom", ""},
      {10001, kLogError, "boom", ""}},
     {"[Error] [Test::Fold] boom",
      "[Error] [Test::Fold] The entry of T was repeated 2 times, from 4.0 s to 9.9 s after it: "
      "boom",
      "[Error] [Test::Fold] boom",
      "[Error] [Test::Fold] The entry of T was repeated once, 0.0 s after it: boom"}},
    {"any entry after the window ended writes the count first",
     {{0, kLogError, "boom", ""}, {3000, kLogError, "boom", ""}, {12000, kLogDebug, "other", ""}},
     {"[Error] [Test::Fold] boom",
      "[Error] [Test::Fold] The entry of T was repeated once, 3.0 s after it: boom",
      "[Debug] [Test::Fold] other"}},
    {"another detail or level is another key",
     {{0, kLogError, "boom", "Tank1"},
      {1, kLogError, "boom", "Tank2"},
      {2, kLogWarning, "boom", "Tank1"},
      {3, kLogError, "boom", "Tank1"}},
     {"[Error] [Test::Fold] [Tank1] boom", "[Error] [Test::Fold] [Tank2] boom",
      "[Warning] [Test::Fold] [Tank1] boom",
      "[Error] [Test::Fold] [Tank1] The entry of T was repeated once, 0.0 s after it: boom"}},
    {"long messages differing only at their end are two keys; the count quotes the beginning",
     {{0, kLogError, kLong1, ""}, {1, kLogError, kLong2, ""}, {2, kLogError, kLong1, ""}},
     {"[Error] [Test::Fold] " + kLong1, "[Error] [Test::Fold] " + kLong2,
      "[Error] [Test::Fold] The entry of T was repeated once, 0.0 s after it: " +
          std::string(80, 'x') + "…"}},
    {"a message of several lines is quoted by its first",
     {{0, kLogError, "failed:\nno route", ""}, {1, kLogError, "failed:\nno route", ""}},
     {"[Error] [Test::Fold] failed:\nno route",
      "[Error] [Test::Fold] The entry of T was repeated once, 0.0 s after it: failed:…"}},
};

// Lets gtest print a case by its name when it fails.
void PrintTo(const FoldCase& c, std::ostream* out) { *out << c.name; }

class FoldCaseTest : public LogFoldingTest, public ::testing::WithParamInterface<FoldCase> {};

// Each case logs its steps at the given clock times, then closes. As the cases show, a key's
// window runs under 10 s from the entry that opened it: repeats at 4000 and 9900 ms fold, the one
// at 10000 ms writes the count and then the entry anew, and 10001 ms repeats that one 1 ms later,
// shown as 0.0 s.
TEST_P(FoldCaseTest, WritesTheseEntries) {
  for (const Step& step : GetParam().steps) Log(step.at, step.level, step.message, step.detail);
  EXPECT_EQ(EntriesAfterClose(), GetParam().entries);
}

// Tests are named by index, since the case names hold spaces that gtest does not take in a test
// name.
INSTANTIATE_TEST_SUITE_P(Cases, FoldCaseTest, ::testing::ValuesIn(kFoldCases),
                         [](const auto& info) { return std::to_string(info.index); });

// Traced: k0 and k1 to k31 fill the table's 32 places; k32 pushes out k0, the least recent, whose
// count is written first; k0 then comes back as a new entry, while k32 keeps its place and is
// counted at close.
TEST_F(LogFoldingTest, TableKeepsTheMostRecentKeys) {
  Log(0, kLogError, "k0");
  Log(1, kLogError, "k0");
  for (int k = 1; k <= 32; ++k) Log(1 + k, kLogError, "k" + std::to_string(k));
  Log(40, kLogError, "k0");   // forgotten to make room for k32: written again
  Log(41, kLogError, "k32");  // still kept
  std::vector<std::string> expected{"[Error] [Test::Fold] k0"};
  for (int k = 1; k <= 31; ++k) expected.push_back("[Error] [Test::Fold] k" + std::to_string(k));
  expected.push_back("[Error] [Test::Fold] The entry of T was repeated once, 0.0 s after it: k0");
  expected.push_back("[Error] [Test::Fold] k32");
  expected.push_back("[Error] [Test::Fold] k0");
  expected.push_back("[Error] [Test::Fold] The entry of T was repeated once, 0.0 s after it: k32");
  EXPECT_EQ(EntriesAfterClose(), expected);
}

// The count may be written long after the entry it repeats, below others: it names that entry by
// the time in its stamp.
TEST_F(LogFoldingTest, CountNamesTheTimeOfTheRepeatedEntry) {
  Log(0, kLogError, "boom");
  Log(500, kLogError, "boom");
  Log(600, kLogDebug, "between");
  const std::string path = log_->LogFilePath();
  log_.reset();
  const std::optional<testing::ParsedLog> parsed = testing::ParseWholeLog(testing::ReadFile(path));
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->entries.size(), 3u);
  // "[2024-10-03 14:05:09.042+02:00] ...": the time of day is at 12, 12 characters long.
  const std::string written_at = parsed->entries[0].head.substr(12, 12);
  // The count follows the Debug entry, so it is the third; 500 ms after the first entry shows as
  // 0.5 s.
  EXPECT_EQ(parsed->entries[2].message,
            "The entry of " + written_at + " was repeated once, 0.5 s after it: boom");
}

// Every entry is accounted for: written once, plus the counts of its summaries.
TEST_F(LogFoldingTest, ConcurrentRepeatsAreCountedExactly) {
  // 8 threads of 500 give 4000 "database down" entries and 500 for each worker's own message.
  constexpr int kThreads = 8;
  constexpr int kEach = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < kEach; ++i) {
        log_->Log(kLogError, "database down", kContext, "");
        log_->Log(kLogDebug, "worker " + std::to_string(t), kContext, "");
        // Half way, the window of every key ends, so that counts are written during the run.
        if (t == 0 && i == kEach / 2) now_ += 10000;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::map<std::string, int> seen;
  static const std::regex kSummary(
      R"(The entry of T was repeated (once, [\d.]+ s|(\d+) times, from [\d.]+ s to [\d.]+ s) after it: (.*))");
  for (const std::string& entry : EntriesAfterClose()) {
    // The message starts after the "] " that closes the context bracket.
    const std::string message = entry.substr(entry.find("] ", entry.find("[Test::Fold]")) + 2);
    std::smatch match;
    if (std::regex_match(message, match, kSummary)) {
      // Group 2 matches only in the "times" form; a "once" summary counts one, and group 3 is the
      // quoted message.
      seen[match[3]] += match[2].matched ? std::stoi(match[2]) : 1;
    } else {
      ++seen[message];
    }
  }
  EXPECT_EQ(seen["database down"], kThreads * kEach);
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(seen["worker " + std::to_string(t)], kEach) << t;
  // One failure key and the eight worker messages, and nothing else.
  EXPECT_EQ(seen.size(), 1u + kThreads);
}

}  // namespace
}  // namespace dalvex
