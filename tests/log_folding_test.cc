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

constexpr const char* kContext = "Test::Fold";

class LogFoldingTest : public ::testing::Test {
 protected:
  void Log(std::int64_t at, std::int32_t level, const std::string& message,
           const std::string& detail = "") {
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
    static const std::regex kStamp(R"(^\[[^\]]*\] \[TID:\d+\] )");
    std::vector<std::string> entries;
    for (const testing::ParsedEntry& entry : parsed->entries)
      entries.push_back(std::regex_replace(entry.head, kStamp, "") + " " + entry.message);
    return entries;
  }

  testing::ScopedDataFolder folder_;
  std::atomic<std::int64_t> now_{0};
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

const std::string kLong1 = std::string(300, 'x') + "1";  // beyond what the table keeps whole
const std::string kLong2 = std::string(300, 'x') + "2";

const FoldCase kFoldCases[] = {
    {"identical entries are counted; closing writes the count",
     {{0, kLogError, "boom", ""}, {1000, kLogError, "boom", ""}, {2500, kLogError, "boom", ""}},
     {"[Error] [Test::Fold] boom",
      "[Error] [Test::Fold] The last message was repeated 2 times in 1.5 s: boom"}},
    {"a single repeat",
     {{0, kLogCritical, "boom", ""}, {400, kLogCritical, "boom", ""}},
     {"[Critical] [Test::Fold] boom",
      "[Critical] [Test::Fold] The last message was repeated once: boom"}},
    {"interleaved keys of several threads still fold",
     {{0, kLogError, "boom", ""},
      {10, kLogDebug, "Connecting...", ""},
      {20, kLogError, "boom", ""},
      {30, kLogDebug, "Connecting...", ""},
      {40, kLogError, "boom", ""},
      {50, kLogDebug, "Connected.", ""}},
     {"[Error] [Test::Fold] boom", "[Debug] [Test::Fold] Connecting...",
      "[Debug] [Test::Fold] Connected.",
      "[Error] [Test::Fold] The last message was repeated 2 times in 0.0 s: boom",
      "[Debug] [Test::Fold] The last message was repeated once: Connecting..."}},
    {"the key again after its window: the count, then the entry, which opens a new window",
     {{0, kLogError, "boom", ""},
      {4000, kLogError, "boom", ""},
      {9999, kLogError, "boom", ""},
      {10000, kLogError, "boom", ""},
      {10001, kLogError, "boom", ""}},
     {"[Error] [Test::Fold] boom",
      "[Error] [Test::Fold] The last message was repeated 2 times in 6.0 s: boom",
      "[Error] [Test::Fold] boom",
      "[Error] [Test::Fold] The last message was repeated once: boom"}},
    {"any entry after the window ended writes the count first",
     {{0, kLogError, "boom", ""}, {3000, kLogError, "boom", ""}, {12000, kLogWarning, "other", ""}},
     {"[Error] [Test::Fold] boom", "[Error] [Test::Fold] The last message was repeated once: boom",
      "[Warning] [Test::Fold] other"}},
    {"another detail or level is another key",
     {{0, kLogError, "boom", "Tank1"},
      {1, kLogError, "boom", "Tank2"},
      {2, kLogWarning, "boom", "Tank1"},
      {3, kLogError, "boom", "Tank1"}},
     {"[Error] [Test::Fold] [Tank1] boom", "[Error] [Test::Fold] [Tank2] boom",
      "[Warning] [Test::Fold] [Tank1] boom",
      "[Error] [Test::Fold] [Tank1] The last message was repeated once: boom"}},
    {"long messages differing only at their end are two keys; the count quotes the beginning",
     {{0, kLogError, kLong1, ""}, {1, kLogError, kLong2, ""}, {2, kLogError, kLong1, ""}},
     {"[Error] [Test::Fold] " + kLong1, "[Error] [Test::Fold] " + kLong2,
      "[Error] [Test::Fold] The last message was repeated once: " + std::string(80, 'x') + "…"}},
    {"a message of several lines is quoted by its first",
     {{0, kLogError, "failed:\nno route", ""}, {1, kLogError, "failed:\nno route", ""}},
     {"[Error] [Test::Fold] failed:\nno route",
      "[Error] [Test::Fold] The last message was repeated once: failed:…"}},
};

void PrintTo(const FoldCase& c, std::ostream* out) { *out << c.name; }

class FoldCaseTest : public LogFoldingTest, public ::testing::WithParamInterface<FoldCase> {};

TEST_P(FoldCaseTest, WritesTheseEntries) {
  for (const Step& step : GetParam().steps) Log(step.at, step.level, step.message, step.detail);
  EXPECT_EQ(EntriesAfterClose(), GetParam().entries);
}

INSTANTIATE_TEST_SUITE_P(Cases, FoldCaseTest, ::testing::ValuesIn(kFoldCases),
                         [](const auto& info) { return std::to_string(info.index); });

TEST_F(LogFoldingTest, TableKeepsTheMostRecentKeys) {
  Log(0, kLogError, "k0");
  Log(1, kLogError, "k0");
  for (int k = 1; k <= 32; ++k) Log(1 + k, kLogError, "k" + std::to_string(k));
  Log(40, kLogError, "k0");   // forgotten to make room for k32: written again
  Log(41, kLogError, "k32");  // still kept
  std::vector<std::string> expected{"[Error] [Test::Fold] k0"};
  for (int k = 1; k <= 31; ++k) expected.push_back("[Error] [Test::Fold] k" + std::to_string(k));
  expected.push_back("[Error] [Test::Fold] The last message was repeated once: k0");
  expected.push_back("[Error] [Test::Fold] k32");
  expected.push_back("[Error] [Test::Fold] k0");
  expected.push_back("[Error] [Test::Fold] The last message was repeated once: k32");
  EXPECT_EQ(EntriesAfterClose(), expected);
}

// Every entry is accounted for: written once, plus the counts of its summaries.
TEST_F(LogFoldingTest, ConcurrentRepeatsAreCountedExactly) {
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
      R"(The last message was repeated (once|(\d+) times in [\d.]+ s): (.*))");
  for (const std::string& entry : EntriesAfterClose()) {
    const std::string message = entry.substr(entry.find("] ", entry.find("[Test::Fold]")) + 2);
    std::smatch match;
    if (std::regex_match(message, match, kSummary)) {
      seen[match[3]] += match[2].matched ? std::stoi(match[2]) : 1;
    } else {
      ++seen[message];
    }
  }
  EXPECT_EQ(seen["database down"], kThreads * kEach);
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(seen["worker " + std::to_string(t)], kEach) << t;
  EXPECT_EQ(seen.size(), 1u + kThreads);
}

}  // namespace
}  // namespace dalvex
