// Reading and writing the demo plant through orsel-cli as a process. The expected numbers are
// rows of the demo plant, as dalvex-demo-plant writes them.
#include <string>

#include "demo_plant_fixture.h"

namespace orsel_cli::testing {
namespace {

using ReadTest = SqlitePlantTest;

TEST_F(ReadTest, CurrentValuesAreThoseOfTheLastRows) {
  // Each value is that of the tag's last row; UtilityMeter/Time shows the time column itself read
  // as a tag.
  EXPECT_EQ(plant_.CliCsv({"current", "DemoPlant", "ODBCProcess/TK101.Level",
                           "ODBCProcess/TK102.Temperature", "ODBCProcess/TK103.Flow",
                           "UtilityMeter/Water_m3", "UtilityMeter/Time"}),
            "Node,Tag,Value\n"
            "ODBCProcess,TK101.Level,20.2\n"
            "ODBCProcess,TK102.Temperature,39.1\n"
            "ODBCProcess,TK103.Flow,9\n"
            "UtilityMeter,Water_m3,8639.98\n"
            "UtilityMeter,Time,2024-03-01 23:45:00\n");
}

TEST_F(ReadTest, HistoryHoldsTheLastValueAtOrBeforeEachTime) {
  // Each case runs history with its own TZ. A bare --step 10 counts seconds like 10s; 1709272800
  // seconds is 2024-03-01 06:00:00 UTC, which in Kathmandu (UTC+5:45) is 11:45 local, so the last
  // two cases read the same two rows, 79.8 and 79.6.
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    const char* zone;
    const char* csv;
  } cases[] = {
      {"between samples; the inflow stops at 06:00",
       {"--utc", "--from", "2024-03-01 05:59:55", "--step", "10", "--count", "4",
        "ODBCProcess/TK101.Level", "ODBCProcess/TK101.Flow"},
       "UTC",
       "Time,ODBCProcess/TK101.Level,ODBCProcess/TK101.Flow\n"
       "2024-03-01 05:59:55,79.7,18.3\n"
       "2024-03-01 06:00:05,79.8,0\n"
       "2024-03-01 06:00:15,79.9,0\n"
       "2024-03-01 06:00:25,80,0\n"},
      {"before the first sample",
       {"--from", "2024-02-29 23:59:50", "--step", "10s", "--count", "2", "ODBCProcess/TK101.Level",
        "ODBCProcess/TK102.Temperature"},
       "UTC",
       "Time,ODBCProcess/TK101.Level,ODBCProcess/TK102.Temperature\n"
       "2024-02-29 23:59:50,,\n"
       "2024-03-01 00:00:00,20.1,39\n"},
      {"a reading the meter missed, and two nodes in one call",
       {"--from", "2024-03-01 11:45", "--step", "15m", "--count", "3", "UtilityMeter/Water_m3",
        "ODBCProcess/TK103.Level"},
       "UTC",
       "Time,UtilityMeter/Water_m3,ODBCProcess/TK103.Level\n"
       "2024-03-01 11:45:00,8447.81,54\n"
       "2024-03-01 12:00:00,,50.1\n"
       "2024-03-01 12:15:00,8456.46,46.4\n"},
      {"local time in, local time out",
       {"--from", "2024-03-01 11:45", "--step", "1m", "--count", "2", "ODBCProcess/TK101.Level"},
       "Asia/Kathmandu",
       "Time,ODBCProcess/TK101.Level\n"
       "2024-03-01 11:45:00,79.8\n"
       "2024-03-01 11:46:00,79.6\n"},
      {"seconds since 1970 in, UTC out",
       {"--utc", "--from", "1709272800", "--step", "1m", "--count", "2", "ODBCProcess/TK101.Level"},
       "Asia/Kathmandu",
       "Time,ODBCProcess/TK101.Level\n"
       "2024-03-01 06:00:00,79.8\n"
       "2024-03-01 06:01:00,79.6\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = {"history", "DemoPlant"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    // TZ goes only into the child process's environment; times are read and written in that zone
    // unless --utc is given.
    EXPECT_EQ(plant_.CliCsv(arguments, {{"TZ", c.zone}}), c.csv) << c.what;
  }
}

using WriteTest = SqlitePlantTest;

// TK103 is writeable, TK101 is not: its line says it was skipped.
TEST_F(WriteTest, WrittenValuesAreReadBack) {
  // --csv after the assignments shows that options may follow them; TK101.Level is included to
  // show a skipped tag.
  const ProcessResult write =
      plant_.Cli({"write-history", "DemoPlant", "--at", "2024-03-02 00:00",
                  "ODBCProcess/TK103.Level=55.5", "ODBCProcess/TK103.Flow=null",
                  "ODBCProcess/TK103.Temperature=-1.25", "ODBCProcess/TK101.Level=1", "--csv"});
  ASSERT_EQ(write.exit_code, 0) << Describe(write);
  // Every row carries the --at time; a null is written and printed as an empty value.
  EXPECT_EQ(write.out,
            "Time,Node,Tag,Value,Result\n"
            "2024-03-02 00:00:00,ODBCProcess,TK103.Level,55.5,written\n"
            "2024-03-02 00:00:00,ODBCProcess,TK103.Flow,,written\n"
            "2024-03-02 00:00:00,ODBCProcess,TK103.Temperature,-1.25,written\n"
            "2024-03-02 00:00:00,ODBCProcess,TK101.Level,1,skipped: not writeable\n");

  const std::vector<std::string> tags = {"ODBCProcess/TK103.Level", "ODBCProcess/TK103.Flow",
                                         "ODBCProcess/TK103.Temperature",
                                         "ODBCProcess/TK101.Level"};
  std::vector<std::string> current = {"current", "DemoPlant"};
  current.insert(current.end(), tags.begin(), tags.end());
  EXPECT_EQ(plant_.CliCsv(current),
            "Node,Tag,Value\n"
            "ODBCProcess,TK103.Level,55.5\n"
            "ODBCProcess,TK103.Flow,\n"
            "ODBCProcess,TK103.Temperature,-1.25\n"
            "ODBCProcess,TK101.Level,20.2\n");

  // Samples just before and at the write time: the first row has the plant's old values, the
  // second the written ones, while TK101.Level stays at 20.2 in both.
  std::vector<std::string> history = {"history", "DemoPlant", "--from",  "2024-03-01 23:59:50",
                                      "--step",  "10",        "--count", "2"};
  history.insert(history.end(), tags.begin(), tags.end());
  EXPECT_EQ(plant_.CliCsv(history),
            "Time,ODBCProcess/TK103.Level,ODBCProcess/TK103.Flow,ODBCProcess/TK103.Temperature,"
            "ODBCProcess/TK101.Level\n"
            "2024-03-01 23:59:50,49.7,9,19.1,20.2\n"
            "2024-03-02 00:00:00,55.5,,-1.25,20.2\n");
}

// A write in which no tag takes a value stores nothing, and says so with its exit code: a tag
// that is not writeable and the time column are skipped, never counted as written.
TEST_F(WriteTest, WriteOfOnlySkippedTagsFails) {
  const struct {
    const char* assignment;
    const char* row;
  } cases[] = {
      {"ODBCProcess/TK101.Level=1", "ODBCProcess,TK101.Level,1,skipped: not writeable\n"},
      {"UtilityMeter/Time=2030-01-01",
       "UtilityMeter,Time,2030-01-01,skipped: the time column (the row gets the time of the "
       "write)\n"},
  };
  for (const auto& c : cases) {
    // Labels each failure with the assignment it came from.
    SCOPED_TRACE(c.assignment);
    const ProcessResult write = plant_.Cli(
        {"write-history", "DemoPlant", "--at", "2024-03-02 00:00", c.assignment, "--csv"});
    // Exit status 1, yet stdout still has the row that says why the tag was skipped.
    EXPECT_EQ(write.exit_code, 1) << Describe(write);
    EXPECT_EQ(write.out, std::string("Time,Node,Tag,Value,Result\n2024-03-02 00:00:00,") + c.row);
    EXPECT_EQ(write.err, "Nothing was written: no tag given takes a value.\n");
  }
}

// The time column of a direct-mode table gets the time of the write, never a second value.
TEST_F(WriteTest, TheTimeColumnIsSkippedAndSaysWhy) {
  const ProcessResult write =
      plant_.Cli({"write-history", "DemoPlant", "--at", "2024-03-02 00:00",
                  "UtilityMeter/Time=2030-01-01", "UtilityMeter/Electricity_kWh=5", "--csv"});
  // One written tag is enough for exit status 0, even though the time column was skipped.
  ASSERT_EQ(write.exit_code, 0) << Describe(write);
  EXPECT_EQ(write.out,
            "Time,Node,Tag,Value,Result\n"
            "2024-03-02 00:00:00,UtilityMeter,Time,2030-01-01,skipped: the time column (the row "
            "gets the time of the write)\n"
            "2024-03-02 00:00:00,UtilityMeter,Electricity_kWh,5,written\n");
  // The new row's time column reads back as the --at time, not the 2030 value given for it.
  EXPECT_EQ(
      plant_.CliCsv({"current", "DemoPlant", "UtilityMeter/Time", "UtilityMeter/Electricity_kWh"}),
      "Node,Tag,Value\n"
      "UtilityMeter,Time,2024-03-02 00:00:00\n"
      "UtilityMeter,Electricity_kWh,5\n");
}

TEST_F(WriteTest, TagsSayWhichAreWriteable) {
  const std::string tags = plant_.CliCsv({"tags", "DemoPlant", "ODBCProcess"});
  // The first line is the header; the checks below search with newlines on both sides so that they
  // match whole rows only.
  EXPECT_EQ(tags.substr(0, tags.find('\n')), "Tag,Writeable");
  EXPECT_NE(tags.find("\nTK103.Level,yes\n"), std::string::npos) << tags;
  EXPECT_NE(tags.find("\nTK101.Level,no\n"), std::string::npos) << tags;
}

}  // namespace
}  // namespace orsel_cli::testing
