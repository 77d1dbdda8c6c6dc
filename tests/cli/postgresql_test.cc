// The demo plant on the PostgreSQL server of scripts/testdb, in a schema of its own: reads and
// writes of history and of batches, and a discrete read, through psqlODBC.
#include <fmt/format.h>
#include <unistd.h>

#include <string>

#include "demo_plant_fixture.h"
#include "plot_image.h"
#include "support/temp_folder.h"

namespace orsel_cli::testing {
namespace {

using dalvex::testing::EnvText;

// Each test gets its own schema, filled from the plant's SQL by psql, and a plant configuration
// whose DSN makes psqlODBC look in that schema first.
class PostgresPlantTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ORSEL_CLI_REQUIRE_TESTDB("DALVEX_TEST_PG_DSN");
    // The process id keeps the schema apart from that of a run going on at the same time on the
    // same server, e.g. pid 4321 gives cli_4321.
    schema_ = fmt::format("cli_{}", ::getpid());
    // The scripts/testdb user owns a database of its own name, which psql opens by default.
    Psql({"-c", fmt::format("DROP SCHEMA IF EXISTS {0} CASCADE; CREATE SCHEMA {0}", schema_), "-c",
          fmt::format("SET search_path TO {}", schema_), "-f", plant_.PlantSqlFile()});
    // psqlODBC runs ConnSettings right after connecting, so the plant's tables are found
    // without DBSchema.
    plant_.WriteConfiguration(
        "DemoPlant",
        DemoPlantFolder::PlantConfiguration(
            {"--dsn",
             fmt::format("DSN={};Uid={};Pwd={{{}}};ConnSettings={{SET search_path TO {}}};",
                         EnvText("DALVEX_TEST_PG_DSN"), EnvText("DALVEX_TEST_PG_USER"),
                         EnvText("DALVEX_TEST_PG_PASSWORD"), schema_),
             "--dialect", "postgresql"}));
  }

  void TearDown() override {
    // schema_ is still empty when SetUp returned before naming it, and then nothing is dropped;
    // CASCADE takes the plant's tables with the schema.
    if (!schema_.empty()) Psql({"-c", fmt::format("DROP SCHEMA IF EXISTS {} CASCADE", schema_)});
  }

  void Psql(const std::vector<std::string>& arguments) {
    // -X skips the user's psqlrc and ON_ERROR_STOP=1 makes psql stop with a non-zero exit at the
    // first failing statement, so the ASSERT below sees a failed setup instead of a half-loaded
    // plant.
    std::vector<std::string> command = {"psql",
                                        "-q",
                                        "-X",
                                        "-v",
                                        "ON_ERROR_STOP=1",
                                        "-h",
                                        EnvText("DALVEX_TEST_PG_SOCKET"),
                                        "-p",
                                        EnvText("DALVEX_TEST_PG_PORT"),
                                        "-U",
                                        EnvText("DALVEX_TEST_PG_USER")};
    // psql runs the -c and -f arguments in order in one session, so in SetUp the SET search_path
    // is in force when the plant file creates its tables.
    command.insert(command.end(), arguments.begin(), arguments.end());
    const ProcessResult result = RunProcess(command);
    ASSERT_EQ(result.exit_code, 0) << Describe(result);
  }

  DemoPlantFolder plant_;
  std::string schema_;
};

TEST_F(PostgresPlantTest, ReadsTheSameValuesAsFromSqlite) {
  EXPECT_EQ(
      plant_.CliCsv({"current", "DemoPlant", "ODBCProcess/TK101.Level", "UtilityMeter/Water_m3"}),
      "Node,Tag,Value\n"
      "ODBCProcess,TK101.Level,20.2\n"
      "UtilityMeter,Water_m3,8639.98\n");
  // From 05:59:55 at a 10 s step, two samples fall at 05:59:55 and 06:00:05; the flow's 0 at the
  // second shows the inflow stopping at 06:00.
  EXPECT_EQ(plant_.CliCsv({"history", "DemoPlant", "--from", "2024-03-01 05:59:55", "--step", "10",
                           "--count", "2", "ODBCProcess/TK101.Level", "ODBCProcess/TK101.Flow"}),
            "Time,ODBCProcess/TK101.Level,ODBCProcess/TK101.Flow\n"
            "2024-03-01 05:59:55,79.7,18.3\n"
            "2024-03-01 06:00:05,79.8,0\n");
}

// A lookup row naming a column that is not there: the other tags are still read, the bad one is
// null and named with the server's reason.
TEST_F(PostgresPlantTest, OneBadTagLeavesTheOthersRead) {
  // This is a new psql session with the default search_path, so the table is named with the
  // schema; the double quotes keep the mixed-case name as the plant file created it.
  Psql({"-c", fmt::format("INSERT INTO {}.\"TagLookup\" VALUES ('Bad.Tag', 'TK101_History', "
                          "'NoColumn', 0, '', '')",
                          schema_)});
  const ProcessResult result = plant_.Cli(
      {"--csv", "history", "DemoPlant", "--from", "2024-03-01 05:59:55", "--step", "10", "--count",
       "2", "ODBCProcess/TK101.Level", "ODBCProcess/Bad.Tag", "UtilityMeter/Water_m3"});
  // Exit status 1 signals the failed tag, yet all three rows are still printed with the bad column
  // left empty.
  EXPECT_EQ(result.exit_code, 1) << Describe(result);
  EXPECT_EQ(result.out,
            "Time,ODBCProcess/TK101.Level,ODBCProcess/Bad.Tag,UtilityMeter/Water_m3\n"
            "2024-03-01 05:59:55,79.7,,8342.81\n"
            "2024-03-01 06:00:05,79.8,,8344.31\n")
      << Describe(result);
  // The count and the list cover only the tags that failed, each line carrying the server's own
  // error text.
  EXPECT_NE(result.err.find("orsel-cli: 1 of 3 tags could not be read; they are shown as null:\n"
                            "  ODBCProcess/Bad.Tag: ERROR: column TK101_History.NoColumn does not "
                            "exist\n"),
            std::string::npos)
      << Describe(result);
}

// TK101.Level is not writeable, so it keeps its value of 20.2; Flow=null stores an empty value,
// which reads back as an empty field.
TEST_F(PostgresPlantTest, WrittenValuesAreReadBack) {
  const ProcessResult write = plant_.Cli(
      {"write-history", "DemoPlant", "--at", "2024-03-02", "ODBCProcess/TK103.Level=55.5",
       "ODBCProcess/TK103.Flow=null", "ODBCProcess/TK101.Level=1"});
  ASSERT_EQ(write.exit_code, 0) << Describe(write);
  EXPECT_EQ(plant_.CliCsv({"current", "DemoPlant", "ODBCProcess/TK103.Level",
                           "ODBCProcess/TK103.Flow", "ODBCProcess/TK101.Level"}),
            "Node,Tag,Value\n"
            "ODBCProcess,TK103.Level,55.5\n"
            "ODBCProcess,TK103.Flow,\n"
            "ODBCProcess,TK101.Level,20.2\n");
}

TEST_F(PostgresPlantTest, ReadsTheSameBatchesAsFromSqlite) {
  // The window 23:00 to 23:59:59 catches B2403-19, which stops inside it, and B2403-20, which has
  // no stop time yet and shows an empty Stop.
  EXPECT_EQ(plant_.CliCsv({"batches", "DemoPlant", "Batches", "--from", "2024-03-01 23:00", "--to",
                           "2024-03-01 23:59:59"}),
            "Batch,Start,Stop\n"
            "B2403-19,2024-03-01 21:45:00,2024-03-01 23:40:00\n"
            "B2403-20,2024-03-01 22:40:00,\n");
  EXPECT_EQ(plant_.CliCsv({"batch", "DemoPlant", "B2403-05", "Batches/Product", "Batches/Quantity",
                           "Batches/StopTime"}),
            "Batch,Batches/Product,Batches/Quantity,Batches/StopTime\n"
            "B2403-05,Resin B,1795.5,2024-03-01 06:20:00\n");
}

TEST_F(PostgresPlantTest, ReadsTheSameDiscreteSeriesAsFromSqlite) {
  // Times are minutes of batch age counted from --origin; an empty field is a sample with no value
  // for that tag.
  EXPECT_EQ(plant_.CliCsv({"discrete", "DemoPlant", "B2403-05", "--origin", "2024-03-01 04:25",
                           "LabSamples/$BatchAge(m)", "LabSamples/Viscosity", "LabSamples/pH"}),
            "LabSamples/$BatchAge(m),LabSamples/Viscosity,LabSamples/pH\n"
            "20,,6.75\n"
            "40,439,6.56\n"
            "59,585,\n"
            "80,,6.26\n"
            "95,854,6.12\n");
}

TEST_F(PostgresPlantTest, AWrittenBatchIsReadBack) {
  const ProcessResult write =
      plant_.Cli({"write-batch", "DemoPlant", "B2403-21", "Batches/Unit=R1",
                  "Batches/Product=Resin A'; --", "Batches/Quantity=1825.5"});
  ASSERT_EQ(write.exit_code, 0) << Describe(write);
  EXPECT_EQ(plant_.CliCsv({"batch", "DemoPlant", "B2403-21", "Batches/Unit", "Batches/Product",
                           "Batches/Quantity", "Batches/Recipe"}),
            "Batch,Batches/Unit,Batches/Product,Batches/Quantity,Batches/Recipe\n"
            "B2403-21,R1,Resin A'; --,1825.5,\n");
}

// The plot from PostgreSQL's rows: the image, and the gap where the meter missed 12:00.
TEST_F(PostgresPlantTest, PlotsTheSameDayAsFromSqlite) {
  // The image is written into the fixture's common folder, whose name the expected output line
  // repeats.
  const std::string path = plant_.common() + "/day.png";
  // From 11:00 to 13:00 at 15 m there are 8 steps, so 9 times, which the output line below
  // reports.
  const ProcessResult run = plant_.Cli(
      {"history", "DemoPlant", "--from", "2024-03-01 11:00", "--to", "2024-03-01 13:00", "--step",
       "15m", "UtilityMeter/Water_m3", "ODBCProcess/TK103.Level", "--plot", path});
  ASSERT_EQ(run.exit_code, 0) << Describe(run);
  EXPECT_EQ(run.out, "Plot of 2 tags at 9 times written to " + path + " (1200x600)\n");
  // Water_m3 is the first tag given, so its line is the one drawn in kFirstTagColour.
  const std::optional<PngFacts> png = ReadPng(path, kFirstTagColour);
  ASSERT_TRUE(png) << "no PNG at " << path;
  EXPECT_EQ(png->width, 1200);
  EXPECT_EQ(png->height, 600);
  // More than 10 colours shows that lines, axes and antialiasing were drawn, not a blank image.
  EXPECT_GT(png->colours, 10u);
  // Columns without the meter's line between its first and last point show where the 12:00 value
  // is missing.
  EXPECT_GT(png->widest_gap, 60);
}

}  // namespace
}  // namespace orsel_cli::testing
