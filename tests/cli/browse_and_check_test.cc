// Browsing the demo plant and checking configurations, through orsel-cli as a process.
#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "config/pty_session.h"
#include "demo_plant_fixture.h"

namespace orsel_cli::testing {
namespace {

using Json = nlohmann::ordered_json;

using BrowseTest = SqlitePlantTest;

// Each of the demo plant's five node kinds lists its tags in its own way. nodes gives each node's
// name and tag count.
TEST_F(BrowseTest, NodesAndTheirTagsInThePluginsOrder) {
  EXPECT_EQ(plant_.CliJson({"nodes", "DemoPlant"}),
            Json::parse(R"([{"Node": "ODBCProcess", "Tags": 9},
                            {"Node": "LabSamples", "Tags": 6},
                            {"Node": "Batches", "Tags": 7},
                            {"Node": "BatchRecords", "Tags": 8},
                            {"Node": "UtilityMeter", "Tags": 4}])"));
  // The lookup-mode node takes its tags from the lookup table's rows, and shows the Writeable flag
  // as yes or no.
  EXPECT_EQ(plant_.CliCsv({"tags", "DemoPlant", "ODBCProcess"}),
            "Tag,Writeable\nTK101.Level,no\nTK101.Temperature,no\nTK101.Flow,no\nTK102.Level,no\n"
            "TK102.Temperature,no\nTK102.Flow,no\nTK103.Level,yes\nTK103.Temperature,yes\n"
            "TK103.Flow,yes\n");
  // A direct-mode table: one tag per column, the time column too, which a write fills itself.
  EXPECT_EQ(
      plant_.CliCsv({"tags", "DemoPlant", "UtilityMeter"}),
      "Tag,Writeable\nTime,no (key column)\nElectricity_kWh,yes\nWater_m3,yes\nSteam_t,yes\n");
  // A batch node: one tag per column of its view.
  EXPECT_EQ(plant_.CliCsv({"tags", "DemoPlant", "Batches"}),
            "Tag,Writeable\nBatchID,no (key column)\nUnit,yes\nStartTime,yes\nStopTime,yes\n"
            "Product,yes\nRecipe,yes\nQuantity,yes\n");
  // A discrete node: its batch-age tags, then one tag per analyte.
  EXPECT_EQ(plant_.CliCsv({"tags", "DemoPlant", "LabSamples"}),
            "Tag,Writeable\n$BatchAge(s),no\n$BatchAge(m),no\n$BatchAge(h),no\n$BatchAge(d),no\n"
            "Viscosity,no\npH,no\n");
  // A batch data view: its recorded tags, two instances of each, a filter tag per unit.
  EXPECT_EQ(plant_.CliCsv({"tags", "DemoPlant", "BatchRecords"}),
            "Tag,Writeable\nCharge,no\nTemperature,no\nCharge_1,no\nCharge_2,no\nTemperature_1,no\n"
            "Temperature_2,no\nBatchID_R1,no\nBatchID_R2,no\n");
}

// A tag name from the lookup table that holds an escape sequence (OSC 52 sets the clipboard of
// the terminal that shows it): CSV keeps its bytes for a pipe, and escapes them on a terminal.
TEST_F(BrowseTest, CsvEscapesControlCharactersOnlyOnATerminal) {
  // SQLite's char() builds a tag name holding ESC and BEL bytes. Because the node's tags come from
  // this lookup table, the name appears under ODBCProcess.
  Sql("INSERT INTO \"TagLookup\" VALUES ('Evil' || char(27) || ']52;c;SGk=' || char(7), "
      "'TK101_History', 'Level', 0, '', '');");
  const std::vector<std::string> arguments = {"--csv", "tags", "DemoPlant", "ODBCProcess"};
  // Cli sends stdout to a pipe, so the CSV must carry the raw bytes 0x1b and 0x07 unchanged.
  const ProcessResult piped = plant_.Cli(arguments);
  EXPECT_EQ(piped.exit_code, 0) << Describe(piped);
  EXPECT_NE(piped.out.find("\nEvil\x1b]52;c;SGk=\x07,no\n"), std::string::npos) << Describe(piped);

  // The pseudo-terminal run does not go through plant_.Cli, so the app-data folder that holds the
  // configurations, and the time zone, are set here in the environment.
  const dalvex::testing::ScopedEnv common("DALVEX_COMMON_APPDATA", plant_.common());
  const dalvex::testing::ScopedEnv zone("TZ", "UTC");
  // The binary's output goes to a pseudo-terminal, so the program sees a terminal instead of a
  // pipe.
  dalvex::testing::PtySession terminal(ORSEL_CLI_PATH, arguments);
  EXPECT_EQ(terminal.Finish(), 0) << terminal.Output();
  // On the terminal each control byte is written as a \x escape. The line ends in \r\n because the
  // terminal turns \n into \r\n.
  EXPECT_NE(terminal.Output().find("\nEvil\\x1b]52;c;SGk=\\x07,no\r\n"), std::string::npos)
      << terminal.Output();
  // No raw ESC byte reaches the terminal anywhere in the output.
  EXPECT_EQ(terminal.Output().find('\x1b'), std::string::npos) << terminal.Output();
}

TEST_F(BrowseTest, ThePluginMayBeNamed) {
  // The plug-in is named explicitly with the built library's path. The table output right-aligns
  // the tag counts under Tags.
  const ProcessResult result = plant_.Cli({"--plugin", DALVEX_PLUGIN_PATH, "nodes", "DemoPlant"});
  EXPECT_EQ(result.exit_code, 0) << Describe(result);
  EXPECT_EQ(result.out,
            "Node          Tags\nODBCProcess      9\nLabSamples       6\nBatches          7\n"
            "BatchRecords     8\nUtilityMeter     4\n");
}

using CheckTest = SqlitePlantTest;

TEST_F(CheckTest, TheDemoPlantPasses) {
  // The JSON report holds the data source, the plug-in's identity, the configuration and log
  // paths, each node's status, the log entries of the open, the failures and the ok flag.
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
  // An empty array means the open logged no warning or error.
  EXPECT_EQ(check["logEntries"], Json::array());
  EXPECT_EQ(check["failures"], Json::array());
  EXPECT_EQ(check["ok"], true);

  const ProcessResult text = plant_.Cli({"check", "DemoPlant"});
  EXPECT_EQ(text.exit_code, 0) << Describe(text);
  // In the text form, labels are padded into one column before their values.
  EXPECT_NE(text.out.find("Log            " + plant_.LogPath("DemoPlant") + "\n"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("\ncheck: OK\n"), std::string::npos) << text.out;
}

// A lookup table that is not there (the node fails to build), a table that is not there (the
// node is built without tags) and a table named twice (the second is left out).
TEST_F(CheckTest, ShowsTheNodesThatFailedAndWhy) {
  // The configuration points at the test's SQLite DSN, taken from the environment, and at this
  // fixture's database file.
  std::string xml = DemoPlantFolder::PlantConfiguration(
      {"--dsn", "DSN=" + std::string(std::getenv("DALVEX_TEST_SQLITE_DSN")) +
                    ";Database=" + database_ + ";"});
  // ASSERT_NE inside the lambda leaves only the lambda. A missing text is therefore recorded as a
  // failure, and xml stays unchanged.
  const auto replace = [&](const std::string& from, const std::string& to) {
    const std::size_t at = xml.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    xml.replace(at, from.size(), to);
  };
  // The missing lookup table makes ODBCProcess fail to build.
  replace("value=\"TagLookup\"", "value=\"NoSuchLookup\"");
  // The table list names UtilityMeter twice, with a nonexistent table between the two.
  replace("value=\"UtilityMeter\"", "value=\"UtilityMeter|NoSuchTable|UtilityMeter\"");
  plant_.WriteConfiguration("Broken", xml);

  const ProcessResult result = plant_.Cli({"check", "Broken", "--json"});
  EXPECT_EQ(result.exit_code, 1) << Describe(result);
  const Json check = Json::parse(result.out);
  // The built nodes come first, then NoSuchTable with 0 tags, then ODBCProcess with a null count.
  // The second UtilityMeter is absent.
  EXPECT_EQ(check["nodes"], Json::parse(R"([{"Node": "LabSamples", "Tags": 6, "Status": "ok"},
                            {"Node": "Batches", "Tags": 7, "Status": "ok"},
                            {"Node": "BatchRecords", "Tags": 8, "Status": "ok"},
                            {"Node": "UtilityMeter", "Tags": 4, "Status": "ok"},
                            {"Node": "NoSuchTable", "Tags": 0, "Status": "no tags"},
                            {"Node": "ODBCProcess", "Tags": null, "Status": "missing"}])"));
  EXPECT_EQ(check["ok"], false);
  // The duplicate name is only a warning, so the failures are just the missing node and the empty
  // one.
  ASSERT_EQ(check["failures"].size(), 2u) << check.dump(2);
  // In the order of the configuration.
  EXPECT_NE(check["failures"][0].get<std::string>().find("ODBCProcess is missing"),
            std::string::npos);
  EXPECT_NE(check["failures"][1].get<std::string>().find("NoSuchTable has no tags"),
            std::string::npos);

  bool lookup_error = false, duplicate_warning = false;
  // With |=, a flag stays true once any entry matches.
  for (const Json& entry : check["logEntries"]) {
    const std::string message = entry["Message"];
    lookup_error |= entry["Level"] == "Error" && entry["Detail"] == "NodeName:ODBCProcess" &&
                    message.find("no such table: NoSuchLookup") != std::string::npos;
    duplicate_warning |= entry["Level"] == "Warning" &&
                         message.find("Duplicate node name UtilityMeter") != std::string::npos;
    // The report holds only the Error and Warning levels.
    EXPECT_TRUE(entry["Level"] == "Error" || entry["Level"] == "Warning") << entry.dump();
  }
  EXPECT_TRUE(lookup_error) << check["logEntries"].dump(2);
  EXPECT_TRUE(duplicate_warning) << check["logEntries"].dump(2);

  // The same as a person reads it.
  const ProcessResult text = plant_.Cli({"check", "Broken"});
  EXPECT_EQ(text.exit_code, 1);
  // A node that failed to build shows "null" as its tag count in the text form too.
  EXPECT_NE(text.out.find("ODBCProcess   null  missing\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("Warnings and errors this open wrote to the log:\n"), std::string::npos);
  EXPECT_NE(text.out.find("\ncheck: FAILED\n"), std::string::npos);
}

// The demo plant's configuration with one mistake made in it. `Replace` changes the first
// occurrence of a text and returns the line it is on.
class CheckMistakeTest : public SqlitePlantTest {
 protected:
  void SetUp() override {
    SqlitePlantTest::SetUp();
    // A skipped test reads no configuration.
    if (IsSkipped()) return;
    xml_ = dalvex::testing::ReadFile(plant_.ConfigurationPath("DemoPlant"));
  }

 public:
  using SqlitePlantTest::Sql;

  int Replace(const std::string& from, const std::string& to) {
    const std::size_t at = xml_.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at == std::string::npos) return 0;
    xml_.replace(at, from.size(), to);
    return 1 +
           static_cast<int>(std::count(xml_.begin(), xml_.begin() + static_cast<long>(at), '\n'));
  }

  // xml_ is the working copy of DemoPlant's configuration, and each case edits it.
  std::string xml_;
};

// Each mistake gives its status and a line that names what to fix; the settings the library
// does not use come with their lines.
TEST_F(CheckMistakeTest, EachMistakeIsALineThatNamesTheFix) {
  // The untouched file is restored into xml_ before each case, so configuration mistakes do not
  // pile up. Rows written with Sql do stay, however.
  const std::string original = xml_;
  const struct {
    const char* what;
    // make applies the mistake to the fixture and returns the texts that check's output must
    // contain. Taking the fixture gives it Replace's line numbers and Sql.
    std::function<std::vector<std::string>(CheckMistakeTest&)> make;  // the expected parts
    int status;
  } cases[] = {
      {"a wrong time column",
       [](CheckMistakeTest& t) -> std::vector<std::string> {
         // Both tables that use the TimeField setting lose their time column, and UtilityMeter's
         // current read fails.
         t.Replace(R"(key="TimeField" value="Time")", R"(key="TimeField" value="tstamp")");
         return {"table UtilityMeter has no column tstamp (setting TimeField)",
                 "table TK101_History has no column tstamp (setting TimeField)",
                 "node UtilityMeter: the current read fails: [SQLite]no such column: "
                 "UtilityMeter.tstamp"};
       },
       1},
      {"a misspelt key",
       [](CheckMistakeTest& t) -> std::vector<std::string> {
         // The misspelt key is reported with the nearest known key. The missing-column error then
         // points back to the line that misspells it.
         const int line = t.Replace(R"(key="TimeField")", R"(key="TimeFeild")");
         return {fmt::format("line {}: The setting TimeFeild is not known and is ignored; did you "
                             "mean TimeField?",
                             line),
                 fmt::format("table UtilityMeter has no column TimeColumn (setting TimeField); "
                             "line {} spells TimeField as TimeFeild",
                             line)};
       },
       1},
      {"a dialect name the plug-in does not know",
       [](CheckMistakeTest& t) -> std::vector<std::string> {
         // The unknown dialect falls back to the standard one, whose FETCH syntax SQLite rejects.
         const int line =
             t.Replace(R"(key="SqlDialect" value="mysql")", R"(key="SqlDialect" value="sqlite")");
         return {fmt::format("line {}: SqlDialect \"sqlite\" is not a dialect name", line),
                 "the dialect standard is used.",
                 fmt::format("node UtilityMeter: the current read fails: [SQLite]near \"FETCH\": "
                             "syntax error (1); SqlDialect on line {} is not used as written",
                             line)};
       },
       1},
      {"a key no setting has, and everything reads",
       [](CheckMistakeTest& t) -> std::vector<std::string> {
         // The unknown setting is inserted in front of the DSN setting, on the same line. It is
         // only a warning, so check still passes.
         const int line = t.Replace("<setting key=\"DSN\"",
                                    "<setting key=\"Colour\" value=\"blue\"/><setting key=\"DSN\"");
         return {fmt::format("line {}: The setting Colour is not known and is ignored.", line),
                 "\ncheck: OK\n"};
       },
       0},
      // Warnings of the open that leave every node whole: a pool size that is raised, a node
      // defined twice.
      {"warnings alone, and everything reads",
       [](CheckMistakeTest& t) -> std::vector<std::string> {
         // A pool size of 0 is raised with a warning. A second LabSamples definition is appended
         // just before </settings>.
         t.Replace(R"(key="DatabaseConnectionPoolSize" value="2")",
                   R"(key="DatabaseConnectionPoolSize" value="0")");
         t.Replace("</settings>",
                   "<DiscreteNode NodeName=\"LabSamples\" ViewName=\"LabSamples\" "
                   "TagLookupView=\"\" BatchIDField=\"BatchID\" TimeField=\"SampleTime\" "
                   "TagNameField=\"Analyte\" ValueField=\"Result\"/></settings>");
         return {"DatabaseConnectionPoolSize", "Duplicate node name LabSamples found",
                 "\ncheck: OK\n"};
       },
       0},
      // Last: its rows stay in the plant's database.
      {"lookup rows that name a table or a column that is not there",
       [](CheckMistakeTest& t) -> std::vector<std::string> {
         // These rows go into the plant's database, not into the configuration, so resetting xml_
         // does not undo them.
         t.Sql(
             "INSERT INTO TagLookup (TagName, HistoryTable, HistoryColumn, Writeable) VALUES "
             "('TK104.Level', 'TK104_History', 'Level', 0), "
             "('TK101.Flw', 'TK101_History', 'Flw', 0)");
         return {
             "lookup row TK104.Level: there is no table TK104_History; correct its "
             "HistoryTable in the lookup table TagLookup",
             "lookup row TK101.Flw: table TK101_History has no column Flw; correct its "
             "HistoryColumn in the lookup table TagLookup",
             "node ODBCProcess, tag TK104.Level: the current read fails: [SQLite]no such "
             "table: TK104_History",
             "node ODBCProcess, tag TK101.Flw: the current read fails: [SQLite]no such "
             "column: TK101_History.Flw"};
       },
       1},
  };
  // For each case, the file is reset, one mistake is applied, the file is saved as DemoPlant and
  // check is run. The case then checks the status and every expected text.
  for (const auto& c : cases) {
    xml_ = original;
    const std::vector<std::string> expected = c.make(*this);
    plant_.WriteConfiguration("DemoPlant", xml_);
    const ProcessResult result = plant_.Cli({"check", "DemoPlant"});
    EXPECT_EQ(result.exit_code, c.status) << c.what << "\n" << Describe(result);
    for (const std::string& part : expected)
      EXPECT_NE(result.out.find(part), std::string::npos) << c.what << ": " << part << "\n"
                                                          << result.out;
  }
}

TEST_F(CheckTest, JsonIsPrintedWhateverHappens) {
  // The open fails: the message and the entries the open wrote.
  plant_.WriteConfiguration("NoDatabase", R"(<?xml version="1.0"?>
<settings>
  <setting key="DSN" value="DSN=DalvexNoSuchDsn"/>
  <setting key="LogLevel" value="4 = Debug"/>
</settings>
)");
  ProcessResult result = plant_.Cli({"check", "NoDatabase", "--json"});
  EXPECT_EQ(result.exit_code, 1) << Describe(result);
  // With allow_exceptions off, bad JSON parses to a discarded value. The ASSERT then reports it
  // together with the output instead of throwing.
  Json check = Json::parse(result.out, nullptr, /*allow_exceptions=*/false);
  ASSERT_FALSE(check.is_discarded()) << Describe(result);
  EXPECT_EQ(check["ok"], false);
  // The message names the library call and the code it returned.
  EXPECT_EQ(check["error"]["message"], "orsel2_connectionOpen(\"NoDatabase\") returned 1 (failed)");
  EXPECT_NE(check["error"]["logEntries"].dump().find("Data source name not found"),
            std::string::npos)
      << check.dump(2);
  EXPECT_EQ(check["settings"], Json::parse(R"([{"Line": 4, "Key": "LogLevel",
      "Warning": "LogLevel \"4 = Debug\" is not a whole number; it reads as 4 (Debug)."}])"));

  // No such data source: said as JSON too, and nothing is created.
  result = plant_.Cli({"check", "Boilerr", "--json"});
  // An unknown data source ends with status 2, like a command-line mistake. The list of data
  // sources includes NoDatabase, written above.
  EXPECT_EQ(result.exit_code, 2) << Describe(result);
  check = Json::parse(result.out, nullptr, /*allow_exceptions=*/false);
  ASSERT_FALSE(check.is_discarded()) << Describe(result);
  EXPECT_EQ(check["error"]["message"],
            "There is no data source named Boilerr (no file " +
                plant_.ConfigurationPath("Boilerr") +
                ").\nThe data sources are: DemoPlant, NoDatabase.\norsel-cli init Boilerr writes a "
                "new one.");
  EXPECT_FALSE(std::filesystem::exists(plant_.ConfigurationPath("Boilerr")));
}

// A misspelt data source is not opened by any command that opens one, and nothing is created;
// init writes the default file once.
TEST_F(CheckTest, AMissingDataSourceIsNamedAndInitCreatesIt) {
  // One invocation of each command that opens a data source.
  const std::vector<std::vector<std::string>> commands = {
      {"check", "Boilerr"},
      {"nodes", "Boilerr"},
      {"tags", "Boilerr", "N"},
      {"current", "Boilerr", "N/T"},
      {"history", "Boilerr", "--from", "2024-03-01", "--step", "1m", "--count", "2", "N/T"},
      {"write-history", "Boilerr", "--at", "2024-03-01", "N/T=1"},
      {"batches", "Boilerr", "N", "--from", "2024-03-01", "--to", "2024-03-02"},
      {"batch-times", "Boilerr", "N", "B1"},
      {"batch", "Boilerr", "B1", "--at", "2024-03-01", "N/T"},
      {"write-batch", "Boilerr", "B1", "N/T=1"},
      {"discrete", "Boilerr", "B1", "--origin", "2024-03-01", "N/T"},
  };
  for (const std::vector<std::string>& command : commands) {
    const ProcessResult result = plant_.Cli(command);
    // Each command gives the same message and status 2 before it opens anything.
    EXPECT_EQ(result.exit_code, 2) << command[0] << "\n" << Describe(result);
    EXPECT_EQ(result.err, "orsel-cli: There is no data source named Boilerr (no file " +
                              plant_.ConfigurationPath("Boilerr") +
                              ").\nThe data sources are: DemoPlant.\norsel-cli init Boilerr "
                              "writes a new one.\n")
        << command[0];
    EXPECT_FALSE(std::filesystem::exists(plant_.ConfigurationPath("Boilerr"))) << command[0];
    // No configuration file or log is left behind for the misspelt name.
    EXPECT_FALSE(std::filesystem::exists(plant_.LogPath("Boilerr"))) << command[0];
  }

  ProcessResult result = plant_.Cli({"init", "Boiler"});
  EXPECT_EQ(result.exit_code, 0) << Describe(result);
  // init reports the file it wrote. It also names the settings to edit and the configure command.
  EXPECT_NE(result.out.find("Wrote the default configuration of data source Boiler to " +
                            plant_.ConfigurationPath("Boiler") + "\n"),
            std::string::npos)
      << result.out;
  for (const char* setting : {"DSN", "SqlDialect", "LeftPunctuation", "Tables", "LookupTable",
                              "orsel-cli configure Boiler"})
    EXPECT_NE(result.out.find(setting), std::string::npos) << setting;
  // The library's own default file: every setting, commented.
  const std::string written = dalvex::testing::ReadFile(plant_.ConfigurationPath("Boiler"));
  EXPECT_NE(written.find("<setting key=\"DSN\" value=\"DataSourceName\"/>"), std::string::npos)
      << written;
  EXPECT_NE(written.find("<!-- Optional: Lookup view mode settings: -->"), std::string::npos);

  // A second init refuses with status 1 and leaves the file byte for byte as it was.
  result = plant_.Cli({"init", "Boiler"});
  EXPECT_EQ(result.exit_code, 1) << Describe(result);
  EXPECT_EQ(result.err, "orsel-cli: data source Boiler has a configuration file already: " +
                            plant_.ConfigurationPath("Boiler") +
                            "; orsel-cli check Boiler tests it\n");
  EXPECT_EQ(dalvex::testing::ReadFile(plant_.ConfigurationPath("Boiler")), written);
}

}  // namespace
}  // namespace orsel_cli::testing
