// What orsel-cli says, and with which status, when something is wrong.
#include <fmt/format.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "demo_plant_fixture.h"

namespace orsel_cli::testing {
namespace {

using FailureTest = SqlitePlantTest;

TEST_F(FailureTest, EachMistakeIsNamedWithItsStatus) {
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    int status;
    std::vector<std::string> says;  // parts of the error output
  } cases[] = {
      {"unknown data source",
       {"nodes", "NoSuchSource"},
       2,
       {"orsel-cli: There is no data source named NoSuchSource (no file " +
        plant_.ConfigurationPath("NoSuchSource") +
        ").\nThe data sources are: DemoPlant.\n"
        "orsel-cli init NoSuchSource writes a new one.\n"}},
      {"unknown node",
       {"tags", "DemoPlant", "ODBCBatch"},
       1,
       {"orsel-cli: data source DemoPlant has no node \"ODBCBatch\"; its nodes: \"ODBCProcess\", "
        "\"LabSamples\", \"Batches\", \"BatchRecords\", \"UtilityMeter\"\n"}},
      {"unknown tag",
       {"current", "DemoPlant", "ODBCProcess/TK101.Level", "ODBCProcess/TK104.Level"},
       1,
       {"orsel-cli: node \"ODBCProcess\" of data source DemoPlant has no tag \"TK104.Level\""}},
      {"a tag without its node",
       {"current", "DemoPlant", "TK101.Level"},
       2,
       {"orsel-cli: tag \"TK101.Level\": a tag is written NODE/TAG"}},
      {"a day February does not have",
       {"history", "DemoPlant", "--from", "2024-02-30 06:00", "--step", "1m", "--count", "60",
        "ODBCProcess/TK101.Level"},
       2,
       {"orsel-cli: --from \"2024-02-30 06:00\": there is no such day or time of day\n"}},
      {"batches without the start of the period",
       {"batches", "DemoPlant", "Batches", "--to", "2024-03-01"},
       2,
       {"--from is required"}},
      {"a batch period that ends on a day March does not have",
       {"batches", "DemoPlant", "Batches", "--from", "2024-03-01", "--to", "2024-03-32"},
       2,
       {"orsel-cli: --to \"2024-03-32\": there is no such day or time of day\n"}},
      {"a time in another form",
       {"write-history", "DemoPlant", "--at", "01.03.2024 06:00", "ODBCProcess/TK103.Level=1"},
       2,
       {"orsel-cli: --at \"01.03.2024 06:00\": expected a date and time"}},
      {"a discrete read without the origin of its batch-age tags",
       {"discrete", "DemoPlant", "B2403-05", "LabSamples/$BatchAge(h)"},
       2,
       {"--origin is required"}},
      {"a data-source name that leads out of the data folder",
       {"check", "x/../../../../trav"},
       2,
       {"The data-source name may not contain \"/\" (at position 2)."}},
      {"a data-source name with a line break",
       {"nodes", "Plant\n1"},
       2,
       {"The data-source name may not contain the control character 0x0A (at position 6)."}},
      {"no plug-in there",
       {"--plugin", "/nonexistent/libdalvex.so", "nodes", "DemoPlant"},
       1,
       {"orsel-cli: cannot load the plug-in /nonexistent/libdalvex.so: "}},
  };
  for (const auto& c : cases) {
    const ProcessResult result = plant_.Cli(c.arguments);
    EXPECT_EQ(result.exit_code, c.status) << c.what << "\n" << Describe(result);
    EXPECT_EQ(result.out, "") << c.what;
    for (const std::string& part : c.says)
      EXPECT_NE(result.err.find(part), std::string::npos) << c.what << ": " << part << "\n"
                                                          << Describe(result);
  }
}

// A link or a FIFO at the log, put there by whoever may write in the data folder: the plug-in
// refuses the open and says why, and orsel-cli names the file to remove, without reading
// through the link or waiting on the FIFO.
TEST_F(FailureTest, ALinkOrFifoAtTheLogIsNamedAndNeitherReadNorWaitedOn) {
  const std::string log = plant_.LogPath("DemoPlant");
  const std::string outside = plant_.common() + "/outside.log";
  // Shaped as an entry, which orsel-cli would show if it read it.
  dalvex::testing::WriteFile(outside,
                             "[2024-03-01 06:00:00.000+00:00] [TID:1] [Error]\nfrom outside\n\n");
  for (const auto& [fifo, kind] :
       {std::pair{false, "a symbolic link"}, std::pair{true, "a FIFO"}}) {
    SCOPED_TRACE(kind);
    std::filesystem::remove(log);
    if (fifo) {
      ASSERT_EQ(::mkfifo(log.c_str(), 0660), 0);
    } else {
      std::filesystem::create_symlink(outside, log);
    }
    const ProcessResult result = plant_.Cli({"nodes", "DemoPlant"});
    EXPECT_EQ(result.exit_code, 1) << Describe(result);
    for (const std::string& part :
         {fmt::format("Dalvex: The log {0} is not written: {0} is {1}, not a regular file; remove "
                      "it.\n",
                      log, kind),
          fmt::format("orsel-cli: orsel2_connectionOpen(\"DemoPlant\") returned 1"),
          fmt::format("{} is {}, not a regular file, so the plug-in writes no log and does not "
                      "open the data source. Anyone who may write in the data folder can put such "
                      "a file there: remove it.",
                      log, kind)}) {
      EXPECT_NE(result.err.find(part), std::string::npos) << part << "\n" << Describe(result);
    }
    EXPECT_EQ(result.err.find("from outside"), std::string::npos) << Describe(result);
  }
}

// A lookup row naming a column the table does not have fails every read that holds its tag.
// orsel-cli reads the other tags without it: their values, the bad tag as null, the reason on
// standard error (in the JSON under "error"), and a failure status.
TEST_F(FailureTest, OneBadTagLeavesTheOthersRead) {
  Sql("INSERT INTO \"TagLookup\" VALUES ('Bad.Tag', 'TK101_History', 'NoColumn', 0, '', '');");
  const std::string reason = "[SQLite]no such column: TK101_History.NoColumn (1)";
  const std::vector<std::string> tags = {"ODBCProcess/TK101.Level", "ODBCProcess/Bad.Tag",
                                         "UtilityMeter/Water_m3"};
  const std::vector<std::string> history = {
      "history", "DemoPlant", "--utc",   "--from", "2024-03-01 06:00:05",
      "--step",  "10",        "--count", "2"};

  std::vector<std::string> arguments = {"--csv", "current", "DemoPlant"};
  arguments.insert(arguments.end(), tags.begin(), tags.end());
  ProcessResult result = plant_.Cli(arguments);
  EXPECT_EQ(result.exit_code, 1) << Describe(result);
  EXPECT_EQ(result.out,
            "Node,Tag,Value\n"
            "ODBCProcess,TK101.Level,20.2\n"
            "ODBCProcess,Bad.Tag,\n"
            "UtilityMeter,Water_m3,8639.98\n");
  EXPECT_NE(result.err.find("orsel-cli: 1 of 3 tags could not be read; they are shown as null:\n"
                            "  ODBCProcess/Bad.Tag: " +
                            reason + "\nThe log " + plant_.LogPath("DemoPlant") +
                            " holds the details.\n"),
            std::string::npos)
      << Describe(result);

  arguments = history;
  arguments.insert(arguments.end(), tags.begin(), tags.end());
  const nlohmann::ordered_json json = plant_.CliJson(arguments, 1);
  ASSERT_TRUE(json.is_object()) << json;
  EXPECT_EQ(json["rows"].size(), 2u) << json;
  EXPECT_EQ(json["rows"][0]["ODBCProcess/TK101.Level"], 79.8) << json;
  EXPECT_TRUE(json["rows"][0]["ODBCProcess/Bad.Tag"].is_null()) << json;
  EXPECT_FALSE(json["rows"][1]["UtilityMeter/Water_m3"].is_null()) << json;
  EXPECT_EQ(json["error"]["message"], "1 of 3 tags could not be read") << json;
  EXPECT_EQ(json["error"]["failedTags"],
            nlohmann::ordered_json::parse(R"([{"tag": "ODBCProcess/Bad.Tag", "message": ")" +
                                          reason + R"("}])"))
      << json;

  // Alone, the bad tag fails the command as before: there is nothing else to show.
  const nlohmann::ordered_json alone =
      plant_.CliJson({"current", "DemoPlant", "ODBCProcess/Bad.Tag"}, 1);
  ASSERT_TRUE(alone.is_object()) << alone;
  EXPECT_EQ(alone["error"]["message"],
            "orsel2_connectionReadCurrentData(tags: ODBCProcess/Bad.Tag) returned 1 (failed)");
  EXPECT_EQ(alone["error"]["log"], plant_.LogPath("DemoPlant"));
  EXPECT_NE(alone["error"]["logEntries"].dump().find("no such column"), std::string::npos) << alone;
}

// Under --json every failure still writes JSON, with what a person sees on standard error.
TEST_F(FailureTest, JsonOutputAlwaysParses) {
  const struct {
    std::vector<std::string> arguments;
    int status;
    const char* message;  // the start of error.message
  } cases[] = {
      {{"current", "DemoPlant", "ODBCProcess/TK104.Level"},
       1,
       "node \"ODBCProcess\" of data source DemoPlant has no tag \"TK104.Level\""},
      {{"nodes", "Boilerr"}, 2, "There is no data source named Boilerr"},
      {{"history", "DemoPlant", "--from", "now", "--step", "1", "ODBCProcess/TK101.Level"},
       2,
       "give --count or --to"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    arguments.push_back("--json");
    const ProcessResult result = plant_.Cli(arguments);
    EXPECT_EQ(result.exit_code, c.status) << Describe(result);
    const auto json = nlohmann::ordered_json::parse(result.out, nullptr, false);
    ASSERT_TRUE(json.is_object()) << Describe(result);
    EXPECT_TRUE(json["error"]["message"].get<std::string>().starts_with(c.message))
        << Describe(result);
  }
}

// Whatever orsel-cli shows of a failed open, at any verbosity and in any format, holds no
// password of the connection string and no stored credentials.
TEST_F(FailureTest, PasswordsNeverReachTheOutput) {
  const std::string dsns[] = {
      "DSN=DalvexNoSuchSource;Uid=probe;Pwd={S3cr3t;Pw!}",
      "DSN=DalvexNoSuchSource;Uid=probe;Password = S3cr3t;Pw!",
      "DSN=DalvexNoSuchSource;Uid=probe;\nPwd=S3cr3t",
      "DSN=DalvexNoSuchSource;Uid=probe;\r\n OldPwd = S3cr3t",
      "DSN=DalvexNoSuchSource;Uid=probe;pqopt={password='S3cr3t' sslmode=disable}",
  };
  for (const std::string& dsn : dsns) {
    SCOPED_TRACE(dsn);
    // With a password misspelt as a setting of its own.
    plant_.WriteConfiguration(
        "Secret",
        "<?xml version=\"1.0\"?>\n<settings>\n  <setting key=\"DSN\" value=\"" + dsn +
            "\"/>\n  <setting key=\"Credentials\" "
            "value=\"12E2AAB372510603CB26DA28B932C0842794D7A2A94A970AA321F48440650CBBB2F4045800A7AA"
            "E7\"/>\n  <setting key=\"Password\" value=\"S3cr3t\"/>\n</settings>\n");
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"check", "Secret"},
          std::vector<std::string>{"-v", "check", "Secret"},
          std::vector<std::string>{"--json", "check", "Secret"},
          std::vector<std::string>{"-v", "nodes", "Secret"}}) {
      const ProcessResult result = plant_.Cli(arguments);
      EXPECT_EQ(result.exit_code, 1) << Describe(result);
      // check --json reports the failed open on standard output.
      EXPECT_NE((result.err + result.out).find("Unable to open database connection"),
                std::string::npos)
          << Describe(result);
      for (const char* secret : {"S3cr3t", "12E2AAB3"}) {
        EXPECT_EQ(result.out.find(secret), std::string::npos) << Describe(result);
        EXPECT_EQ(result.err.find(secret), std::string::npos) << Describe(result);
      }
    }
  }
}

// A lookup row naming a column the history table does not have: the read fails in the
// database, and the log entries of that one call say why.
TEST_F(FailureTest, AFailedCallShowsTheLogEntriesItCaused) {
  Sql("INSERT INTO \"TagLookup\" VALUES ('Bad.Tag', 'TK101_History', 'NoColumn', 0, '', '');");
  const ProcessResult result = plant_.Cli({"current", "DemoPlant", "ODBCProcess/Bad.Tag"});
  EXPECT_EQ(result.exit_code, 1) << Describe(result);
  EXPECT_NE(result.err.find("orsel-cli: orsel2_connectionReadCurrentData(tags: "
                            "ODBCProcess/Bad.Tag) returned 1 (failed)\n"
                            "The call wrote to the log " +
                            plant_.LogPath("DemoPlant") + ":\n"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("[Error] [ContinuousNode::ReadCurrentData] [NodeName:ODBCProcess]\n"
                            "    Exception caught: [SQLite]no such column: TK101_History.NoColumn"),
            std::string::npos)
      << result.err;
  // Only this call's entries: nothing the open wrote before it.
  EXPECT_EQ(result.err.find("Configuration file opened"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("Debug entries not shown; --verbose shows them"), std::string::npos);

  const ProcessResult verbose = plant_.Cli({"-v", "current", "DemoPlant", "ODBCProcess/Bad.Tag"});
  EXPECT_EQ(verbose.exit_code, 1);
  EXPECT_NE(verbose.err.find("[Debug]"), std::string::npos) << verbose.err;
  EXPECT_NE(verbose.err.find("Executing query: SELECT"), std::string::npos) << verbose.err;
  EXPECT_EQ(verbose.err.find("Configuration file opened"), std::string::npos) << verbose.err;
}

// A failed call that logged nothing says why, when the configuration explains it.
TEST_F(FailureTest, ASilentLogIsExplainedByTheLevelThatHidesErrors) {
  Sql("INSERT INTO \"TagLookup\" VALUES ('Bad.Tag', 'TK101_History', 'NoColumn', 0, '', '');");
  const std::string path = plant_.ConfigurationPath("DemoPlant");
  std::string xml = dalvex::testing::ReadFile(path);
  const std::string level = "key=\"LogLevel\" value=\"";
  const std::size_t at = xml.find(level);
  ASSERT_NE(at, std::string::npos) << xml;
  xml.replace(at + level.size(), xml.find('"', at + level.size()) - at - level.size(), "0");
  plant_.WriteConfiguration("DemoPlant", xml);

  const ProcessResult result = plant_.Cli({"current", "DemoPlant", "ODBCProcess/Bad.Tag"});
  EXPECT_EQ(result.exit_code, 1) << Describe(result);
  EXPECT_NE(result.err.find("LogLevel is 0 in " + path +
                            ", which keeps errors out of the log. Set it to 1 for errors, or 4 "
                            "for everything.\nThe call wrote nothing to the log"),
            std::string::npos)
      << Describe(result);
}

}  // namespace
}  // namespace orsel_cli::testing
