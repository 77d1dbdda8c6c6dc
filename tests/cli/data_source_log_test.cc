/*
 * Tests the data source log helpers. FilesOf places the configuration and log files under the
 * common data folder. ParseLogEntries splits log text into LogEntry records of time, level,
 * context, detail and message. IsProblem sorts entries by level. LogWatch hands out only the
 * entries appended since its last call, even across a rotation. Environment changes go through
 * ScopedEnv and files into a TempFolder, so each test leaves nothing behind.
 */
#include "data_source_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "support/temp_folder.h"

namespace orsel_cli {
namespace {

using dalvex::testing::ScopedEnv;
using dalvex::testing::TempFolder;

TEST(DataSourceLogTest, FilesLieInTheCommonDataFolder) {
  {
    // The trailing slash is not doubled: "/srv/data/" joined with "Brannik/Orsel" gives a single
    // separator.
    ScopedEnv common("DALVEX_COMMON_APPDATA", "/srv/data/");
    const DataSourceFiles files = FilesOf("Plant4");
    EXPECT_EQ(files.configuration, "/srv/data/Brannik/Orsel/Dalvex_Plant4.xml");
    EXPECT_EQ(files.log, "/srv/data/Brannik/Orsel/Dalvex_Plant4.log");
  }
  // An unset variable (nullopt) and an empty one both fall back to /var/lib, and an empty data
  // source name becomes "Default".
  for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
    ScopedEnv common("DALVEX_COMMON_APPDATA",
                     unset == nullptr ? std::nullopt : std::optional<std::string>(unset));
    const DataSourceFiles files = FilesOf("");
    EXPECT_EQ(files.name, "Default");
    EXPECT_EQ(files.log, "/var/lib/Brannik/Orsel/Dalvex_Default.log");
  }
}

// As the plug-in writes them: a rotated log starts with a note, messages may span lines or be
// empty, and context and detail are each in brackets when present.
constexpr const char* kLogText =
    "-------------------------------------\n"
    "Log file size above the limit. Old log file copied to backup file (.bak). New log file "
    "started.\n"
    "-------------------------------------\n\n"
    "[2024-10-03 16:05:09.042+02:00] [TID:5124] [Information] [Configuration::Configuration]\n"
    "Configuration file opened\n  DSN: Plant4\n  Tables: Tank 1\n\n"
    "[2024-10-03 16:05:09.050+02:00] [TID:5124] [Error] [ContinuousNode::ReadCurrentData] "
    "[NodeName:ODBCProcess]\n"
    "Exception caught: no such column\nError code: 1\n\n"
    "[2024-03-01 02:30:00.001-03:30] [TID:7] [Warning]\n\n\n"
    "[2024-03-01 02:30:00.002-03:30] [TID:7] [Debug] [A::B]\n"
    "first\n\nafter a blank line\n\n";

TEST(DataSourceLogTest, SplitsTheLogIntoEntries) {
  // The rotation note before the first header is dropped. Trailing blank lines of a message are
  // trimmed but inner ones kept. An absent context or detail is an empty string, and the Warning
  // entry followed only by blank lines has an empty message.
  const std::vector<LogEntry> expected = {
      {"2024-10-03 16:05:09.042+02:00", "Information", "Configuration::Configuration", "",
       "Configuration file opened\n  DSN: Plant4\n  Tables: Tank 1"},
      {"2024-10-03 16:05:09.050+02:00", "Error", "ContinuousNode::ReadCurrentData",
       "NodeName:ODBCProcess", "Exception caught: no such column\nError code: 1"},
      {"2024-03-01 02:30:00.001-03:30", "Warning", "", "", ""},
      {"2024-03-01 02:30:00.002-03:30", "Debug", "A::B", "", "first\n\nafter a blank line"},
  };
  EXPECT_EQ(ParseLogEntries(kLogText), expected);
}

TEST(DataSourceLogTest, LinesThatOnlyLookLikeAFirstLineStayInTheMessage) {
  // Only the first line is a valid header. The next three each break one rule, with a non-numeric
  // TID, an unknown level Fatal, or a time without fraction and offset, so they join its message.
  const auto entries = ParseLogEntries(
      "[2024-10-03 16:05:09.042+02:00] [TID:1] [Error]\n"
      "[2024-10-03 16:05:09.042+02:00] [TID:x] [Error]\n"
      "[2024-10-03 16:05:09.042+02:00] [TID:1] [Fatal]\n"
      "[2024-10-03 16:05:09] [TID:1] [Error]\n\n");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].message,
            "[2024-10-03 16:05:09.042+02:00] [TID:x] [Error]\n"
            "[2024-10-03 16:05:09.042+02:00] [TID:1] [Fatal]\n"
            "[2024-10-03 16:05:09] [TID:1] [Error]");
}

// A log written by an older plug-in may hold a connection string in clear.
TEST(DataSourceLogTest, PasswordsInEntriesAreMasked) {
  // The braced value contains a semicolon, so the whole braced part must be masked. Spaces around
  // the equals sign must not stop the match.
  const auto entries = ParseLogEntries(
      "[2024-10-03 16:05:09.042+02:00] [TID:1] [Information] [Configuration::Configuration]\n"
      "Configuration file opened\n  DSN: DSN=Plant;Uid=op;Password = {S3cr3t;x}\n"
      "  Tables: Tank 1\n\n");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].message,
            "Configuration file opened\n  DSN: DSN=Plant;Uid=op;Password = ***\n  Tables: Tank 1");
}

TEST(DataSourceLogTest, ProblemsAreWarningsAndWorse) {
  for (const auto& [level, problem] :
       {std::pair{"Critical", true}, std::pair{"Error", true}, std::pair{"Warning", true},
        std::pair{"Information", false}, std::pair{"Debug", false}}) {
    EXPECT_EQ(IsProblem(LogEntry{"", level, "", "", ""}), problem) << level;
  }
}

// A minimal Error entry without context or detail, ended by the blank line that closes an entry.
std::string Entry(const char* message) {
  return std::string("[2024-10-03 16:05:09.042+02:00] [TID:1] [Error]\n") + message + "\n\n";
}

void Append(const std::string& path, const std::string& text) {
  // The temporary stream opens in append mode and is flushed and closed at the end of the
  // statement, so the watch sees the text at once.
  std::ofstream(path, std::ios::app) << text;
}

std::vector<std::string> Messages(const std::vector<LogEntry>& entries) {
  std::vector<std::string> messages;
  for (const LogEntry& entry : entries) messages.push_back(entry.message);
  return messages;
}

TEST(DataSourceLogTest, WatchReadsOnlyWhatWasAppended) {
  TempFolder folder;
  const std::string log = folder.path() + "/Dalvex_X.log";
  // The watch is made before the log exists and then reads the first file from its start.
  LogWatch watch(log);  // before the file exists
  EXPECT_TRUE(watch.TakeNewEntries().empty());
  Append(log, Entry("one"));
  EXPECT_EQ(Messages(watch.TakeNewEntries()), std::vector<std::string>{"one"});
  // Nothing new was appended, so the watch has kept its position and returns nothing.
  EXPECT_TRUE(watch.TakeNewEntries().empty());
  Append(log, Entry("two") + Entry("three"));
  EXPECT_EQ(Messages(watch.TakeNewEntries()), (std::vector<std::string>{"two", "three"}));
}

TEST(DataSourceLogTest, WatchFollowsTheLogThroughARotation) {
  TempFolder folder;
  const std::string log = folder.path() + "/Dalvex_X.log";
  Append(log, Entry("old"));
  // Made after "old" was written, the watch starts at the current end, so "old" is never returned.
  LogWatch watch(log);
  // As the plug-in rotates: the rest of the entry goes to the old file, which becomes ".bak",
  // and the new file starts with its note.
  Append(log, Entry("before"));
  // "before" went to the file that is now .bak. A single TakeNewEntries must finish that file and
  // then read the new one from its start, skipping its note.
  ASSERT_EQ(std::rename(log.c_str(), (log + ".bak").c_str()), 0);
  Append(log, "-----\nLog file size above the limit.\n-----\n\n" + Entry("after"));
  EXPECT_EQ(Messages(watch.TakeNewEntries()), (std::vector<std::string>{"before", "after"}));
  Append(log, Entry("later"));
  // After the rotation, only the new file is followed.
  EXPECT_EQ(Messages(watch.TakeNewEntries()), std::vector<std::string>{"later"});
}

}  // namespace
}  // namespace orsel_cli
