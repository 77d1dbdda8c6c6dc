// Browsing the demo plant and checking configurations, through orsel-cli as a process.
#include <string>

#include "demo_plant_fixture.h"

namespace orsel_cli::testing {
namespace {

using Json = nlohmann::ordered_json;

using BrowseTest = SqlitePlantTest;

TEST_F(BrowseTest, NodesAndTheirTagsInThePluginsOrder) {
  EXPECT_EQ(plant_.CliJson({"nodes", "DemoPlant"}),
            Json::parse(R"([{"Node": "ODBCProcess", "Tags": 9},
                            {"Node": "LabSamples", "Tags": 6},
                            {"Node": "Batches", "Tags": 7},
                            {"Node": "BatchRecords", "Tags": 8},
                            {"Node": "UtilityMeter", "Tags": 4}])"));
  EXPECT_EQ(plant_.CliCsv({"tags", "DemoPlant", "ODBCProcess"}),
            "Tag\nTK101.Level\nTK101.Temperature\nTK101.Flow\nTK102.Level\nTK102.Temperature\n"
            "TK102.Flow\nTK103.Level\nTK103.Temperature\nTK103.Flow\n");
  // A direct-mode table: one tag per column, the time column too.
  EXPECT_EQ(plant_.CliCsv({"tags", "DemoPlant", "UtilityMeter"}),
            "Tag\nTime\nElectricity_kWh\nWater_m3\nSteam_t\n");
  // A batch node: one tag per column of its view.
  EXPECT_EQ(plant_.CliCsv({"tags", "DemoPlant", "Batches"}),
            "Tag\nBatchID\nUnit\nStartTime\nStopTime\nProduct\nRecipe\nQuantity\n");
  // A discrete node: its batch-age tags, then one tag per analyte.
  EXPECT_EQ(plant_.CliCsv({"tags", "DemoPlant", "LabSamples"}),
            "Tag\n$BatchAge(s)\n$BatchAge(m)\n$BatchAge(h)\n$BatchAge(d)\nViscosity\npH\n");
  // A batch data view: its recorded tags, two instances of each, a filter tag per unit.
  EXPECT_EQ(plant_.CliCsv({"tags", "DemoPlant", "BatchRecords"}),
            "Tag\nCharge\nTemperature\nCharge_1\nCharge_2\nTemperature_1\nTemperature_2\n"
            "BatchID_R1\nBatchID_R2\n");
}

TEST_F(BrowseTest, ThePluginMayBeNamed) {
  const ProcessResult result = plant_.Cli({"--plugin", DALVEX_PLUGIN_PATH, "nodes", "DemoPlant"});
  EXPECT_EQ(result.exit_code, 0) << Describe(result);
  EXPECT_EQ(result.out,
            "Node          Tags\nODBCProcess      9\nLabSamples       6\nBatches          7\n"
            "BatchRecords     8\nUtilityMeter     4\n");
}

using CheckTest = SqlitePlantTest;

TEST_F(CheckTest, TheDemoPlantPasses) {
  const Json check = plant_.CliJson({"check", "DemoPlant"});
  EXPECT_EQ(check["dataSource"], "DemoPlant");
  EXPECT_EQ(check["plugin"]["identity"], "ODBC Orsel version 3.2.0 (Build 116)");
  EXPECT_EQ(check["configuration"], plant_.ConfigurationPath("DemoPlant"));
  EXPECT_EQ(check["log"], plant_.LogPath("DemoPlant"));
  EXPECT_EQ(check["nodes"], Json::parse(R"([{"Node": "ODBCProcess", "Tags": 9, "Status": "ok"},
                                            {"Node": "LabSamples", "Tags": 6, "Status": "ok"},
                                            {"Node": "Batches", "Tags": 7, "Status": "ok"},
                                            {"Node": "BatchRecords", "Tags": 8, "Status": "ok"},
                                            {"Node": "UtilityMeter", "Tags": 4, "Status": "ok"}])"));
  EXPECT_EQ(check["logEntries"], Json::array());
  EXPECT_EQ(check["failures"], Json::array());
  EXPECT_EQ(check["ok"], true);

  const ProcessResult text = plant_.Cli({"check", "DemoPlant"});
  EXPECT_EQ(text.exit_code, 0) << Describe(text);
  EXPECT_NE(text.out.find("Log            " + plant_.LogPath("DemoPlant") + "\n"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("\ncheck: OK\n"), std::string::npos) << text.out;
}

// A lookup table that is not there (the node fails to build), a table that is not there (the
// node is built without tags) and a table named twice (the second is left out).
TEST_F(CheckTest, ShowsTheNodesThatFailedAndWhy) {
  std::string xml = DemoPlantFolder::PlantConfiguration(
      {"--dsn", "DSN=" + std::string(std::getenv("DALVEX_TEST_SQLITE_DSN")) +
                    ";Database=" + database_ + ";"});
  const auto replace = [&](const std::string& from, const std::string& to) {
    const std::size_t at = xml.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    xml.replace(at, from.size(), to);
  };
  replace("value=\"TagLookup\"", "value=\"NoSuchLookup\"");
  replace("value=\"UtilityMeter\"", "value=\"UtilityMeter|NoSuchTable|UtilityMeter\"");
  plant_.WriteConfiguration("Broken", xml);

  const ProcessResult result = plant_.Cli({"check", "Broken", "--json"});
  EXPECT_EQ(result.exit_code, 1) << Describe(result);
  const Json check = Json::parse(result.out);
  EXPECT_EQ(check["nodes"], Json::parse(R"([{"Node": "LabSamples", "Tags": 6, "Status": "ok"},
                            {"Node": "Batches", "Tags": 7, "Status": "ok"},
                            {"Node": "BatchRecords", "Tags": 8, "Status": "ok"},
                            {"Node": "UtilityMeter", "Tags": 4, "Status": "ok"},
                            {"Node": "NoSuchTable", "Tags": 0, "Status": "no tags"},
                            {"Node": "ODBCProcess", "Tags": null, "Status": "missing"}])"));
  EXPECT_EQ(check["ok"], false);
  ASSERT_EQ(check["failures"].size(), 2u) << check.dump(2);
  // In the order of the configuration.
  EXPECT_NE(check["failures"][0].get<std::string>().find("ODBCProcess is missing"),
            std::string::npos);
  EXPECT_NE(check["failures"][1].get<std::string>().find("NoSuchTable has no tags"),
            std::string::npos);

  bool lookup_error = false, duplicate_warning = false;
  for (const Json& entry : check["logEntries"]) {
    const std::string message = entry["Message"];
    lookup_error |= entry["Level"] == "Error" && entry["Detail"] == "NodeName:ODBCProcess" &&
                    message.find("no such table: NoSuchLookup") != std::string::npos;
    duplicate_warning |= entry["Level"] == "Warning" &&
                         message.find("Duplicate node name UtilityMeter") != std::string::npos;
    EXPECT_TRUE(entry["Level"] == "Error" || entry["Level"] == "Warning") << entry.dump();
  }
  EXPECT_TRUE(lookup_error) << check["logEntries"].dump(2);
  EXPECT_TRUE(duplicate_warning) << check["logEntries"].dump(2);

  // The same as a person reads it.
  const ProcessResult text = plant_.Cli({"check", "Broken"});
  EXPECT_EQ(text.exit_code, 1);
  EXPECT_NE(text.out.find("ODBCProcess   null  missing\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("Warnings and errors this open wrote to the log:\n"), std::string::npos);
  EXPECT_NE(text.out.find("\ncheck: FAILED\n"), std::string::npos);
}

}  // namespace
}  // namespace orsel_cli::testing
