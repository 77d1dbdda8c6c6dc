// The batch node of the demo plant through orsel-cli as a process: its batches, their times and
// values, and a batch written and read back; and the batch data view BatchRecords, what each batch
// recorded. The expected rows are those dalvex-demo-plant writes into the tables Batches and
// BatchRecords.
#include <fmt/format.h>

#include <string>

#include "demo_plant_fixture.h"

namespace orsel_cli::testing {
namespace {

using Json = nlohmann::ordered_json;
using BatchTest = SqlitePlantTest;

TEST_F(BatchTest, TheDaysBatchesInTheDatabasesOrderWithTheRunningOneLast) {
  const Json batches = plant_.CliJson(
      {"batches", "DemoPlant", "Batches", "--from", "2024-03-01", "--to", "2024-03-01 23:59:59"});
  ASSERT_EQ(batches.size(), 20u) << batches.dump(2);
  EXPECT_EQ(batches.front(),
            Json::parse(R"({"Batch": "B2403-01", "Start": "2024-03-01T00:10:00+00:00",
                                             "Stop": "2024-03-01T02:00:00+00:00"})"));
  for (std::size_t i = 0; i < batches.size(); ++i)
    EXPECT_EQ(batches[i]["Batch"], fmt::format("B2403-{:02}", i + 1));
  EXPECT_EQ(batches.back(),
            Json::parse(R"({"Batch": "B2403-20", "Start": "2024-03-01T22:40:00+00:00",
                                            "Stop": null})"));

  const ProcessResult table = plant_.Cli({"batches", "DemoPlant", "Batches", "--from",
                                          "2024-03-01 23:00", "--to", "2024-03-01 23:59:59"});
  EXPECT_EQ(table.exit_code, 0) << Describe(table);
  EXPECT_EQ(table.out,
            "Batch     Start                Stop\n"
            "B2403-19  2024-03-01 21:45:00  2024-03-01 23:40:00\n"
            "B2403-20  2024-03-01 22:40:00  running\n");
}

// A batch counts when it started by --to and had not stopped before --from; both ends count.
// Times are read and shown in the zone asked for.
TEST_F(BatchTest, ThePeriodSelectsTheBatchesActiveInIt) {
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    const char* zone;
    const char* csv;
  } cases[] = {
      {"one stops as the period begins, one starts as it ends",
       {"--from", "2024-03-01 12:45", "--to", "2024-03-01 13:05"},
       "UTC",
       "Batch,Start,Stop\n"
       "B2403-10,2024-03-01 10:55:00,2024-03-01 12:45:00\n"
       "B2403-11,2024-03-01 11:40:00,2024-03-01 14:05:00\n"
       "B2403-12,2024-03-01 13:05:00,2024-03-01 15:00:00\n"},
      {"local times, 5:45 ahead of UTC",
       {"--from", "2024-03-02 04:00", "--to", "2024-03-02 05:00"},
       "Asia/Kathmandu",
       "Batch,Start,Stop\n"
       "B2403-18,2024-03-02 01:40:00,2024-03-02 04:00:00\n"
       "B2403-19,2024-03-02 03:30:00,2024-03-02 05:25:00\n"
       "B2403-20,2024-03-02 04:25:00,\n"},
      {"the next day: only the running batch",
       {"--utc", "--from", "2024-03-02", "--to", "2024-03-03"},
       "Asia/Kathmandu",
       "Batch,Start,Stop\n"
       "B2403-20,2024-03-01 22:40:00,\n"},
      {"before the first batch",
       {"--from", "2024-03-01", "--to", "2024-03-01 00:09:59"},
       "UTC",
       "Batch,Start,Stop\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = {"batches", "DemoPlant", "Batches"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    EXPECT_EQ(plant_.CliCsv(arguments, {{"TZ", c.zone}}), c.csv) << c.what;
  }
}

TEST_F(BatchTest, BatchTimesOfAFinishedAndTheRunningBatch) {
  EXPECT_EQ(plant_.CliCsv({"batch-times", "DemoPlant", "Batches", "B2403-05"}),
            "Batch,Start,Stop\nB2403-05,2024-03-01 04:25:00,2024-03-01 06:20:00\n");
  EXPECT_EQ(plant_.CliJson({"batch-times", "DemoPlant", "Batches", "B2403-20"}),
            Json::parse(
                R"([{"Batch": "B2403-20", "Start": "2024-03-01T22:40:00+00:00", "Stop": null}])"));
  const ProcessResult running = plant_.Cli({"batch-times", "DemoPlant", "Batches", "B2403-20"});
  EXPECT_EQ(running.exit_code, 0) << Describe(running);
  EXPECT_EQ(running.out,
            "Batch     Start                Stop\nB2403-20  2024-03-01 22:40:00  running\n");

  const ProcessResult unknown = plant_.Cli({"batch-times", "DemoPlant", "Batches", "B2403-99"});
  EXPECT_EQ(unknown.exit_code, 1) << Describe(unknown);
  EXPECT_EQ(unknown.out, "");
  EXPECT_EQ(unknown.err,
            "orsel-cli: node \"Batches\" of data source DemoPlant has no batch \"B2403-99\" "
            "(orsel-cli batches DemoPlant \"Batches\" --from T --to T lists its batches)\n");
}

TEST_F(BatchTest, BatchValuesAreOneRow) {
  const std::vector<std::string> tags = {"Batches/Unit", "Batches/Product", "Batches/Recipe",
                                         "Batches/Quantity", "Batches/StopTime"};
  const struct {
    const char* batch;
    const char* row;
  } cases[] = {
      {"B2403-05", "B2403-05,R1,Resin B,RB-07,1795.5,2024-03-01 06:20:00\n"},
      // Running, and not weighed yet.
      {"B2403-20", "B2403-20,R2,Primer,PR-03,,\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = {"batch", "DemoPlant", c.batch};
    arguments.insert(arguments.end(), tags.begin(), tags.end());
    EXPECT_EQ(plant_.CliCsv(arguments),
              std::string("Batch,Batches/Unit,Batches/Product,Batches/Recipe,Batches/Quantity,"
                          "Batches/StopTime\n") +
                  c.row)
        << c.batch;
  }
}

// A text with a quote and a semicolon reaches the table as typed.
TEST_F(BatchTest, AWrittenBatchIsReadBack) {
  const ProcessResult write = plant_.Cli({"write-batch", "DemoPlant", "B2403-21", "Batches/Unit=R1",
                                          "Batches/Product=Resin A'; --", "Batches/Quantity=1825.5",
                                          "Batches/Recipe=null", "--csv"});
  ASSERT_EQ(write.exit_code, 0) << Describe(write);
  EXPECT_EQ(write.out,
            "Batch,Node,Tag,Value,Result\n"
            "B2403-21,Batches,Unit,R1,written\n"
            "B2403-21,Batches,Product,Resin A'; --,written\n"
            "B2403-21,Batches,Quantity,1825.5,written\n"
            "B2403-21,Batches,Recipe,,written\n");
  EXPECT_EQ(plant_.CliCsv({"batch", "DemoPlant", "B2403-21", "Batches/BatchID", "Batches/Unit",
                           "Batches/Product", "Batches/Quantity", "Batches/Recipe"}),
            "Batch,Batches/BatchID,Batches/Unit,Batches/Product,Batches/Quantity,Batches/Recipe\n"
            "B2403-21,B2403-21,R1,Resin A'; --,1825.5,\n");
}

// B2403-05 recorded its charge once and its temperature three times; the running B2403-20 twice
// by midnight. A real tag is the last value recorded, an instance tag the k-th, or the last when
// there were fewer.
TEST_F(BatchTest, ARecordedBatchGivesItsLastAndItsKthValues) {
  const std::vector<std::string> tags = {"BatchRecords/Charge", "BatchRecords/Temperature",
                                         "BatchRecords/Temperature_1", "BatchRecords/Temperature_2",
                                         "BatchRecords/Charge_2"};
  const struct {
    const char* batch;
    const char* row;
  } cases[] = {
      {"B2403-05", "B2403-05,1866.5,153.4,118.1,146.1,1866.5\n"},
      {"B2403-20", "B2403-20,2479.6,82,63.4,82,2479.6\n"},
      {"B2403-99", "B2403-99,,,,,\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = {"batch", "DemoPlant", c.batch};
    arguments.insert(arguments.end(), tags.begin(), tags.end());
    EXPECT_EQ(plant_.CliCsv(arguments),
              std::string("Batch,BatchRecords/Charge,BatchRecords/Temperature,"
                          "BatchRecords/Temperature_1,BatchRecords/Temperature_2,"
                          "BatchRecords/Charge_2\n") +
                  c.row)
        << c.batch;
  }
}

// A filter tag gives the batch of the unit's latest record, at or before each time asked for.
TEST_F(BatchTest, FilterTagsGiveEachUnitsLatestBatch) {
  EXPECT_EQ(
      plant_.CliCsv({"current", "DemoPlant", "BatchRecords/BatchID_R1", "BatchRecords/BatchID_R2"}),
      "Node,Tag,Value\n"
      "BatchRecords,BatchID_R1,B2403-19\n"
      "BatchRecords,BatchID_R2,B2403-20\n");
  const struct {
    const char* what;
    std::vector<std::string> times;
    const char* rows;
  } cases[] = {
      // B2403-05 records its charge at 04:30, B2403-06 at 06:15 exactly.
      {"batches change",
       {"--from", "2024-03-01 04:15", "--step", "1h", "--count", "3"},
       "2024-03-01 04:15:00,B2403-03,B2403-04\n"
       "2024-03-01 05:15:00,B2403-05,B2403-04\n"
       "2024-03-01 06:15:00,B2403-05,B2403-06\n"},
      // B2403-01 starts at 00:10 and records at 00:15; R2's first record is at 00:40.
      {"before the first record",
       {"--from", "2024-03-01 00:00", "--step", "20m", "--count", "2"},
       "2024-03-01 00:00:00,\"\",\"\"\n"
       "2024-03-01 00:20:00,B2403-01,\"\"\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = {"history", "DemoPlant"};
    arguments.insert(arguments.end(), c.times.begin(), c.times.end());
    arguments.insert(arguments.end(), {"BatchRecords/BatchID_R1", "BatchRecords/BatchID_R2"});
    EXPECT_EQ(plant_.CliCsv(arguments),
              std::string("Time,BatchRecords/BatchID_R1,BatchRecords/BatchID_R2\n") + c.rows)
        << c.what;
  }
}

}  // namespace
}  // namespace orsel_cli::testing
