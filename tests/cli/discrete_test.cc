// The discrete node LabSamples of the demo plant through orsel-cli as a process. Batch B2403-05
// started at 04:25 and was sampled at 04:45 (pH), 05:05 (both), 05:24 (viscosity), 05:45 (pH)
// and 06:00 (both), as dalvex-demo-plant writes the table LabSamples.
#include <string>

#include "demo_plant_fixture.h"

namespace orsel_cli::testing {
namespace {

using Json = nlohmann::ordered_json;
using DiscreteTest = SqlitePlantTest;

// Origin 04:25 puts the samples at 20, 40, 59, 80 and 95 minutes into the batch; 59 minutes is
// 0.98333 h, printed at float precision as 0.98333335. Viscosity is null at 04:45 and 05:45 and pH
// at 05:24, the times when only the other analyte was sampled.
TEST_F(DiscreteTest, TheSamplesOfABatchWithItsAgeInHoursAndNullsWhereNotSampled) {
  const ProcessResult result =
      plant_.Cli({"discrete", "DemoPlant", "B2403-05", "--origin", "2024-03-01 04:25",
                  "LabSamples/$BatchAge(h)", "LabSamples/Viscosity", "LabSamples/pH"});
  // Describe(result) adds the whole process result to any failure message.
  EXPECT_EQ(result.exit_code, 0) << Describe(result);
  EXPECT_EQ(result.out,
            "LabSamples/$BatchAge(h)  LabSamples/Viscosity  LabSamples/pH\n"
            "             0.33333334                  null           6.75\n"
            "             0.6666667                    439           6.56\n"
            "             0.98333335                   585           null\n"
            "             1.3333334                   null           6.26\n"
            "             1.5833334                    854           6.12\n");
  // A successful read writes no note about its nulls.
  EXPECT_EQ(result.err, "");
}

// With no $BatchAge tag the first column is "#", counting rows from 1, and a null becomes an empty
// CSV field.
TEST_F(DiscreteTest, WithoutAnAgeTagTheRowsAreNumbered) {
  EXPECT_EQ(plant_.CliCsv({"discrete", "DemoPlant", "B2403-05", "--origin", "2024-03-01 04:25",
                           "LabSamples/pH", "LabSamples/Viscosity"}),
            "#,LabSamples/pH,LabSamples/Viscosity\n"
            "1,6.75,\n"
            "2,6.56,439\n"
            "3,,585\n"
            "4,6.26,\n"
            "5,6.12,854\n");
}

// All three units divide the same ages: 20 minutes is 1200 s, and 1200 / 86400 = 0.013888889 d.
TEST_F(DiscreteTest, JsonHasTheAgesInEachUnitAndNulls) {
  EXPECT_EQ(plant_.CliJson({"discrete", "DemoPlant", "B2403-05", "--origin", "2024-03-01 04:25",
                            "LabSamples/$BatchAge(s)", "LabSamples/$BatchAge(m)",
                            "LabSamples/$BatchAge(d)", "LabSamples/Viscosity"}),
            Json::parse(R"json([
              {"LabSamples/$BatchAge(s)": 1200, "LabSamples/$BatchAge(m)": 20,
               "LabSamples/$BatchAge(d)": 0.013888889, "LabSamples/Viscosity": null},
              {"LabSamples/$BatchAge(s)": 2400, "LabSamples/$BatchAge(m)": 40,
               "LabSamples/$BatchAge(d)": 0.027777778, "LabSamples/Viscosity": 439},
              {"LabSamples/$BatchAge(s)": 3540, "LabSamples/$BatchAge(m)": 59,
               "LabSamples/$BatchAge(d)": 0.04097222, "LabSamples/Viscosity": 585},
              {"LabSamples/$BatchAge(s)": 4800, "LabSamples/$BatchAge(m)": 80,
               "LabSamples/$BatchAge(d)": 0.055555556, "LabSamples/Viscosity": null},
              {"LabSamples/$BatchAge(s)": 5700, "LabSamples/$BatchAge(m)": 95,
               "LabSamples/$BatchAge(d)": 0.065972224, "LabSamples/Viscosity": 854}])json"));
}

// The origin is a time like any other: read in the zone asked for, and it may lie after samples.
TEST_F(DiscreteTest, TheOriginIsReadLikeEveryTime) {
  // Each case gives the same origin instant in another form; minutes is the expected CSV body
  // under the header.
  const struct {
    const char* what;
    std::vector<std::string> origin;
    const char* zone;
    const char* minutes;
  } cases[] = {
      {"local, 5:45 ahead of UTC",
       {"--origin", "2024-03-01 10:10"},
       "Asia/Kathmandu",
       "20\n40\n59\n80\n95\n"},
      {"UTC asked for",
       {"--utc", "--origin", "2024-03-01 04:25"},
       "Asia/Kathmandu",
       "20\n40\n59\n80\n95\n"},
      {"seconds since 1970", {"--origin", "1709267100"}, "Asia/Kathmandu", "20\n40\n59\n80\n95\n"},
      {"an hour into the batch", {"--origin", "2024-03-01 05:25"}, "UTC", "-40\n-20\n-1\n20\n35\n"},
  };
  // Kathmandu is 5:45 ahead of UTC, so 10:10 there is 04:25 UTC, and 1709267100 is that same
  // instant. An origin of 05:25 lies after the first three samples, so their ages are negative:
  // 04:45 gives -40 and 05:24 gives -1.
  for (const auto& c : cases) {
    std::vector<std::string> arguments = {"discrete", "DemoPlant", "B2403-05",
                                          "LabSamples/$BatchAge(m)"};
    // The origin options come after the tag, and the command still reads them.
    arguments.insert(arguments.end(), c.origin.begin(), c.origin.end());
    // TZ sets the zone that local times are read in, and --utc overrides it.
    EXPECT_EQ(plant_.CliCsv(arguments, {{"TZ", c.zone}}),
              std::string("LabSamples/$BatchAge(m)\n") + c.minutes)
        << c.what;
  }
}

// Both are answers, not failures: the table stays empty and a note says why it may be.
TEST_F(DiscreteTest, NoTimePointsGiveAnEmptyTableAndANote) {
  // With no age tag the header holds only "#" and the tag. The status stays 0, and the note names
  // the node and the batch.
  const struct {
    const char* what;
    const char* batch;
    const char* tag;
    const char* header;
    const char* note;
  } cases[] = {
      {"a batch without samples", "B2403-99", "LabSamples/pH", "#  LabSamples/pH\n",
       "orsel-cli: no time points: node \"LabSamples\" holds no samples of batch \"B2403-99\", or "
       "reads no discrete data\n"},
      {"a node without discrete data", "B2403-05", "Batches/Product", "#  Batches/Product\n",
       "orsel-cli: no time points: node \"Batches\" holds no samples of batch \"B2403-05\", or "
       "reads no discrete data\n"},
  };
  for (const auto& c : cases) {
    const ProcessResult result =
        plant_.Cli({"discrete", "DemoPlant", c.batch, "--origin", "2024-03-01", c.tag});
    EXPECT_EQ(result.exit_code, 0) << c.what << "\n" << Describe(result);
    EXPECT_EQ(result.out, c.header) << c.what;
    EXPECT_EQ(result.err, c.note) << c.what;
  }
}

// A view whose results the database cannot compute for one batch: the node is built from its
// analytes, and the read of that batch fails in the database.
TEST_F(DiscreteTest, AFailedReadNamesTheCallAndTheLogEntriesItCaused) {
  // The table is renamed and a view takes its old name, so the plug-in reads the view. In SQLite,
  // abs of the smallest 64-bit integer raises an integer-overflow error, and only rows of B2403-05
  // take that branch.
  Sql("ALTER TABLE \"LabSamples\" RENAME TO \"LabSampleRows\";"
      "CREATE VIEW \"LabSamples\" AS SELECT \"BatchID\", \"SampleTime\", \"Analyte\", CASE WHEN "
      "\"BatchID\" = 'B2403-05' THEN abs(-9223372036854775808) ELSE \"Result\" END AS \"Result\" "
      "FROM \"LabSampleRows\";");
  const ProcessResult result =
      plant_.Cli({"discrete", "DemoPlant", "B2403-05", "--origin", "2024-03-01 04:25",
                  "LabSamples/$BatchAge(h)", "LabSamples/pH"});
  // The failure gives status 1 and leaves standard output empty, with no partial table.
  EXPECT_EQ(result.exit_code, 1) << Describe(result);
  EXPECT_EQ(result.out, "");
  // The message names the call with its tags and batch, gives the origin both as seconds since
  // 1970 and as UTC time, and then gives the log path.
  EXPECT_NE(result.err.find("orsel-cli: orsel2_connectionReadDiscreteData(tags: "
                            "LabSamples/$BatchAge(h), LabSamples/pH; batch \"B2403-05\", time "
                            "1709267100 = 2024-03-01 04:25:00 UTC) returned 1 (failed)\n"
                            "The call wrote to the log " +
                            plant_.LogPath("DemoPlant") + ":\n"),
            std::string::npos)
      << result.err;
  // This is the entry the plug-in's discrete node wrote during this call.
  EXPECT_NE(result.err.find("[Error] [DiscreteNode::ReadDiscreteData] [NodeName:LabSamples]"),
            std::string::npos)
      << result.err;
  // SQLite's own reason reaches standard error through the log entries.
  EXPECT_NE(result.err.find("integer overflow"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace orsel_cli::testing
