/*
 * Tests the per-data-source logger against real files in a temporary data folder, with the time
 * zone set to UTC. It covers file naming and moving older names, entry layout and permissions,
 * level filtering, and rotation to .bak with a banner. It also covers cutting oversized entries,
 * writes that fail quietly or with a reason, and concurrent writers. Entries are counted by their
 * stamp-and-thread prefix.
 */
#include "logging/orsel_utl.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <thread>
#include <vector>

#include "log_text.h"
#include "logging/log_file.h"
#include "support/temp_folder.h"

namespace dalvex {
namespace {

using testing::FileExists;
using testing::ReadFile;
using testing::ScopedDataFolder;
using testing::ScopedEnv;
using testing::WriteFile;

constexpr std::string_view kBanner = testing::kRotationBanner;

// Counts entries by their first line.
int CountEntries(const std::string& log) {
  // Matches the stamp and thread anywhere, so the count relies on messages not containing such
  // text.
  static const std::regex kHead(
      R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d\] \[TID:\d+\])");
  return static_cast<int>(
      std::distance(std::sregex_iterator(log.begin(), log.end(), kHead), std::sregex_iterator()));
}

class OrselUtlTest : public ::testing::Test {
 protected:
  ScopedDataFolder folder_;
  // With TZ=UTC every stamp ends in +00:00, which WritesOneEntryWithContextAndDetail matches
  // literally.
  ScopedEnv tz_{"TZ", "UTC"};
};

TEST_F(OrselUtlTest, FileNamesFollowTheDataSource) {
  OrselUtl named("Plant 1");
  EXPECT_EQ(named.DataSourceName(), "Plant 1");
  EXPECT_EQ(named.ConfigurationFilePath(), folder_.data() + "/Dalvex_Plant 1.xml");
  EXPECT_EQ(named.LogFilePath(), folder_.data() + "/Dalvex_Plant 1.log");

  OrselUtl unnamed("");
  EXPECT_EQ(unnamed.DataSourceName(), "Default");
  EXPECT_EQ(unnamed.LogFilePath(), folder_.data() + "/Dalvex_Default.log");
  EXPECT_FALSE(FileExists(unnamed.LogFilePath())) << "construction logs nothing";
}

TEST_F(OrselUtlTest, WritesOneEntryWithContextAndDetail) {
  OrselUtl log("Plant");
  log.Log(kLogInformation, "Connected.", "OrselODBCUtl::OpenDBConnection", "Tank1");
  const std::string text = ReadFile(log.LogFilePath());
  EXPECT_TRUE(std::regex_match(
      text, std::regex(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\+00:00\] \[TID:\d+\] )"
                       R"(\[Information\] \[OrselODBCUtl::OpenDBConnection\] \[Tank1\]\n)"
                       R"(Connected\.\n\n)")))
      << text;
  // The mode is read back so that the other-users bits (read, write and execute) can all be
  // checked as clear.
  struct stat info {};
  ASSERT_EQ(::stat(log.LogFilePath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0007, 0u) << "others never read a log";
}

TEST_F(OrselUtlTest, LevelFilter) {
  struct Case {
    std::int32_t log_level;
    std::vector<std::int32_t> written;
  };
  // Each case lists the levels kept for its log level. For example, log level 4 keeps 0 to 4 and
  // drops -1 and 5 to 8, while -1 keeps none.
  const Case cases[] = {
      {0, {0}}, {-1, {}}, {2, {0, 1, 2}}, {4, {0, 1, 2, 3, 4}}, {7, {0, 1, 2, 3, 4, 5, 6, 7}}};
  for (const Case& c : cases) {
    OrselUtl log("Levels" + std::to_string(c.log_level), kDefaultLogFileSize, c.log_level);
    for (std::int32_t level = -1; level <= 8; ++level)
      log.Log(level, std::to_string(level), "", "");
    const std::string text = ReadFile(log.LogFilePath());
    int count = 0;
    for (std::int32_t level = -1; level <= 8; ++level) {
      // Each message is its number on a line of its own, so "\n1\n" cannot match inside "-1" or a
      // stamp.
      const bool written = text.find("\n" + std::to_string(level) + "\n") != std::string::npos;
      EXPECT_EQ(written, level <= c.log_level) << "log level " << c.log_level << " entry " << level;
      count += written;
    }
    EXPECT_EQ(CountEntries(text), count);
  }
  OrselUtl high("High", kDefaultLogFileSize, 7);
  high.Log(6, "six", "", "");
  // A level past the lower named ones is still labelled; here 6 is shown as Critical.
  EXPECT_NE(ReadFile(high.LogFilePath()).find("] [Critical]\nsix\n"), std::string::npos);
}

TEST_F(OrselUtlTest, RotatesOnlyWhenStrictlyLargerThanTheLimit) {
  OrselUtl log("Rotate");
  const std::string path = log.LogFilePath();
  const std::string backup = path + ".bak";

  WriteFile(path, std::string(100, 'x'));
  log.SetSizeLimit(100);
  // The file is exactly 100 bytes, which is not above a limit of 100, so this entry is appended
  // without rotation.
  log.Log(kLogDebug, "at the limit", "", "");
  EXPECT_FALSE(FileExists(backup));
  EXPECT_EQ(ReadFile(path).substr(0, 100), std::string(100, 'x'));

  const std::string before = ReadFile(path);  // now above the limit
  // Now that the file is above 100 bytes, it moves whole to .bak, and the new file gets the banner
  // and this one entry.
  log.Log(kLogDebug, "past the limit", "", "");
  EXPECT_EQ(ReadFile(backup), before);
  const std::string fresh = ReadFile(path);
  EXPECT_EQ(fresh.substr(0, std::string(kBanner).size()), kBanner);
  EXPECT_EQ(CountEntries(fresh), 1);

  // A second rotation replaces the first backup.
  log.Log(kLogDebug, "again", "", "");
  EXPECT_EQ(ReadFile(backup), fresh);
}

TEST_F(OrselUtlTest, LimitZeroRotatesEveryNonEmptyFile) {
  OrselUtl log("Zero", 0, kLogDebug);
  // The file is missing before this first entry, so it is not rotated; every later entry finds a
  // non-empty file and rotates it.
  log.Log(kLogDebug, "first", "", "");
  EXPECT_FALSE(FileExists(log.LogFilePath() + ".bak")) << "an empty or missing file stays";
  for (int i = 0; i < 3; ++i) {
    const std::string before = ReadFile(log.LogFilePath());
    log.Log(kLogDebug, "next " + std::to_string(i), "", "");
    EXPECT_EQ(ReadFile(log.LogFilePath() + ".bak"), before);
    const std::string now = ReadFile(log.LogFilePath());
    EXPECT_EQ(now.find(kBanner), 0u);
    EXPECT_EQ(CountEntries(now), 1);
  }
}

TEST_F(OrselUtlTest, EntryIsCutToTheSizeLimitButNeverBelow4096Bytes) {
  struct Case {
    std::int64_t limit;
    std::size_t message;
    std::size_t entry;  // at most, and at least 10 bytes less
  };
  // The default limit caps an entry at 1 << 20 bytes. Limits of 100 and 0 are raised to 4096, and
  // the cut entry ends with a note of the bytes dropped, within 10 bytes of the cap.
  const Case cases[] = {
      {kDefaultLogFileSize, 50 << 20, 1 << 20}, {100, 10000, 4096}, {0, 5000, 4096}};
  for (const Case& c : cases) {
    OrselUtl log("Cut" + std::to_string(c.limit), c.limit, kLogDebug);
    log.Log(kLogWarning, std::string(c.message, 'v'), "Configuration::Configuration", "");
    const std::string text = ReadFile(log.LogFilePath());
    EXPECT_LE(text.size(), c.entry) << c.limit;
    EXPECT_GE(text.size() + 10, c.entry) << c.limit;
    EXPECT_TRUE(text.ends_with(" more bytes]\n\n")) << c.limit;
    EXPECT_EQ(CountEntries(text), 1) << c.limit;
  }
}

TEST_F(OrselUtlTest, MovesFilesWithOlderNames) {
  ::mkdir((folder_.common() + "/Brannik").c_str(), 0775);
  ::mkdir(folder_.data().c_str(), 0775);
  WriteFile(folder_.data() + "/ODBC_OldConfiguration.xml", "<settings/>");
  WriteFile(folder_.data() + "/ODBC_OldOrselLog.log", "old log\n");
  // An existing file under the new configuration name is overwritten by the old-named one.
  WriteFile(folder_.data() + "/Dalvex_Old.xml", "replaced");
  OrselUtl log("Old");
  EXPECT_EQ(ReadFile(log.ConfigurationFilePath()), "<settings/>");
  EXPECT_EQ(ReadFile(log.LogFilePath()), "old log\n");
  EXPECT_FALSE(FileExists(folder_.data() + "/ODBC_OldConfiguration.xml"));
  EXPECT_FALSE(FileExists(folder_.data() + "/ODBC_OldOrselLog.log"));
}

TEST_F(OrselUtlTest, UnwritableFolderDropsEntriesQuietly) {
  if (::geteuid() == 0) {
    // root writes anywhere; a log path inside a regular file cannot be opened by anyone.
    WriteFile(folder_.common() + "/Brannik", "not a folder");
  } else {
    ::chmod(folder_.common().c_str(), 0500);
  }
  OrselUtl log("Nowhere");
  log.Log(kLogCritical, "lost", "", "");  // must neither throw nor crash
  EXPECT_FALSE(FileExists(log.LogFilePath()));
  ::chmod(folder_.common().c_str(), 0700);
}

// A refusal (here a FIFO at the lock) goes to standard error once, however many entries it
// stops, and ends when an entry is written again.
TEST_F(OrselUtlTest, ARefusedEntrySaysWhyOnceOnStandardError) {
  OrselUtl log("Refused");
  const std::string lock = LogLockPath(log.LogFilePath());
  ASSERT_EQ(::mkfifo(lock.c_str(), 0660), 0);
  const std::string reason = "The log " + log.LogFilePath() + " is not written: " + lock +
                             " is a FIFO, not a regular file; remove it.";
  ::testing::internal::CaptureStderr();
  log.Log(kLogError, "first", "", "");
  log.Log(kLogError, "second", "", "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Dalvex: " + reason + "\n");
  EXPECT_EQ(log.LogRefusal(), reason);
  EXPECT_FALSE(FileExists(log.LogFilePath()));

  ASSERT_EQ(::unlink(lock.c_str()), 0);
  log.Log(kLogError, "third", "", "");
  EXPECT_EQ(log.LogRefusal(), "");
  EXPECT_EQ(CountEntries(ReadFile(log.LogFilePath())), 1);
}

TEST_F(OrselUtlTest, ConcurrentWritersNeverInterleave) {
  OrselUtl log("Threads");
  log.SetSizeLimit(20000);  // rotations happen while the threads write
  constexpr int kThreads = 8;
  constexpr int kEntries = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&log, t] {
      // Numbered, so that none is folded into a count.
      for (int i = 0; i < kEntries; ++i) {
        log.Log(kLogDebug, std::string(50, static_cast<char>('a' + t)) + std::to_string(i),
                "Test::Threads", "");
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // With a 20000-byte limit several rotations may happen, and only the last backup survives. So
  // entries are checked for being whole, not counted against 1600.
  const std::string all = ReadFile(log.LogFilePath() + ".bak") + ReadFile(log.LogFilePath());
  // Every entry's message is one run of one letter and its number on its own line.
  const std::regex kEntry(
      R"(\[[^\]]+\] \[TID:\d+\] \[Debug\] \[Test::Threads\]\n([a-h])\1{49}\d+\n\n)");
  const std::string banner(kBanner);
  std::string rest;
  // Banners are cut out so that the two files join into one run of entries.
  std::size_t pos = 0;
  for (std::size_t found; (found = all.find(banner, pos)) != std::string::npos;
       pos = found + banner.size())
    rest += all.substr(pos, found - pos);
  rest += all.substr(pos);
  const int entries = CountEntries(rest);
  EXPECT_GT(entries, 0);
  // Counting heads and counting whole entries must agree, and removing every whole entry must
  // leave nothing, so no stray bytes lie between entries.
  EXPECT_EQ(
      std::distance(std::sregex_iterator(rest.begin(), rest.end(), kEntry), std::sregex_iterator()),
      entries);
  EXPECT_EQ(std::regex_replace(rest, kEntry, ""), "");
}

}  // namespace
}  // namespace dalvex
