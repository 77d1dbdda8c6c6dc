// The times of history on the demo plant in SQLite: --to instead of --count, offsets, times
// relative to now, and JSON times with their offset.
#include "demo_plant_fixture.h"

namespace orsel_cli::testing {
namespace {

using HistoryTimesTest = SqlitePlantTest;

TEST_F(HistoryTimesTest, EveryWayOfGivingThePeriodReadsTheSameSamples) {
  const std::vector<std::vector<std::string>> periods = {
      {"--from", "2024-03-01 06:00", "--count", "2"},
      {"--from", "2024-03-01 06:00", "--to", "2024-03-01 06:01"},
      {"--from", "2024-03-01 06:00", "--to", "2024-03-01 06:01", "--count", "2"},
      // Up to and including --to: half a step after the last sample adds none.
      {"--from", "2024-03-01T11:45:00+05:45", "--to", "2024-03-01T06:01:30Z"},
      {"--from", "2024-03-01T01:00-05:00", "--count", "2"},
      {"--from", "1709272800", "--to", "1709272860"},
  };
  for (const auto& period : periods) {
    std::vector<std::string> arguments = {"history", "DemoPlant", "--step", "1m"};
    arguments.insert(arguments.end(), period.begin(), period.end());
    arguments.push_back("ODBCProcess/TK101.Level");
    EXPECT_EQ(plant_.CliCsv(arguments),
              "Time,ODBCProcess/TK101.Level\n"
              "2024-03-01 06:00:00,79.8\n"
              "2024-03-01 06:01:00,79.6\n")
        << ::testing::PrintToString(period);
  }
}

// The plant's rows end on 2024-03-01, so the last hour holds the last values.
TEST_F(HistoryTimesTest, TheLastHourFromTimesRelativeToNow) {
  const std::string csv = plant_.CliCsv({"history", "DemoPlant", "--from", "-1h", "--to", "now",
                                         "--step", "30m", "ODBCProcess/TK101.Level"});
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = csv.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(csv.substr(start, end - start));
  }
  ASSERT_EQ(lines.size(), 4u) << csv;
  for (std::size_t i = 1; i < lines.size(); ++i)
    EXPECT_EQ(lines[i].substr(lines[i].find(',')), ",20.2") << csv;
}

// --from and --to share one reading of the clock, even when the clock moves on between two
// readings: a minute before now up to now is 61 samples a second apart, whatever the clock does.
TEST_F(HistoryTimesTest, FromAndToReadTheClockOnce) {
  std::string asan = "verify_asan_link_order=0";
  if (const char* options = std::getenv("ASAN_OPTIONS")) asan = std::string(options) + ":" + asan;
  const std::string csv =
      plant_.CliCsv({"history", "DemoPlant", "--from", "-1m", "--to", "now", "--step", "1s",
                     "ODBCProcess/TK101.Level"},
                    {{"LD_PRELOAD", TICKING_CLOCK_PATH}, {"ASAN_OPTIONS", asan}});
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = csv.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(csv.substr(start, end - start));
  }
  ASSERT_EQ(lines.size(), 62u) << csv;
  // The times are those of the shim's clock.
  EXPECT_TRUE(lines[1].starts_with("2024-03-01 1")) << csv;
}

TEST_F(HistoryTimesTest, JsonTimesCarryTheirOffset) {
  const struct {
    const char* zone;
    std::vector<std::string> options;
    const char* time;
  } cases[] = {
      {"Asia/Kathmandu", {}, "2024-03-01T11:45:00+05:45"},
      {"Asia/Kathmandu", {"--utc"}, "2024-03-01T06:00:00Z"},
      {"UTC", {}, "2024-03-01T06:00:00+00:00"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = {"history",    "DemoPlant", "--from",
                                          "1709272800", "--step",    "1m",
                                          "--count",    "1",         "ODBCProcess/TK101.Level",
                                          "--json"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const ProcessResult run = plant_.Cli(arguments, {{"TZ", c.zone}});
    ASSERT_EQ(run.exit_code, 0) << Describe(run);
    EXPECT_EQ(nlohmann::ordered_json::parse(run.out),
              nlohmann::ordered_json::parse(std::string(R"([{"Time": ")") + c.time +
                                            R"(", "ODBCProcess/TK101.Level": 79.8}])"))
        << c.zone;
  }
}

}  // namespace
}  // namespace orsel_cli::testing
