/*
 * Implements DemoPlantFolder, a temporary common data folder in which tests write data source
 * configurations and run orsel-cli and dalvex-demo-plant as processes. It also implements
 * SqlitePlantTest, which builds a SQLite plant database for each test. Paths follow the
 * common/Brannik/Orsel/Dalvex_<name>.xml and .log layout. SqlitePlantTest::SetUp needs its order:
 * the SQL file is generated and loaded into the database before the configuration that names that
 * database is written.
 */
#include "demo_plant_fixture.h"

#include <filesystem>
#include <fstream>

namespace orsel_cli::testing {

DemoPlantFolder::DemoPlantFolder() {
  // Made up front so WriteConfiguration can write files without creating folders.
  std::filesystem::create_directories(common() + "/Brannik/Orsel");
}

std::string DemoPlantFolder::ConfigurationPath(const std::string& data_source) const {
  return common() + "/Brannik/Orsel/Dalvex_" + data_source + ".xml";
}

std::string DemoPlantFolder::LogPath(const std::string& data_source) const {
  return common() + "/Brannik/Orsel/Dalvex_" + data_source + ".log";
}

void DemoPlantFolder::WriteConfiguration(const std::string& data_source,
                                         const std::string& xml) const {
  dalvex::testing::WriteFile(ConfigurationPath(data_source), xml);
}

// Static because it needs no folder. A nonzero exit throws with the tool's error output, since
// callers cannot go on without the text.
std::string DemoPlantFolder::PlantConfiguration(const std::vector<std::string>& arguments) {
  std::vector<std::string> command = {DEMO_PLANT_PATH, "config"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  const ProcessResult result = RunProcess(command);
  if (result.exit_code != 0) throw std::runtime_error("dalvex-demo-plant config: " + result.err);
  return result.out;
}

std::string DemoPlantFolder::PlantSqlFile() const {
  // Written into the common folder so sqlite3 can .read it by path.
  const std::string path = common() + "/plant.sql";
  const ProcessResult result = RunProcess({DEMO_PLANT_PATH, "sql"});
  if (result.exit_code != 0) throw std::runtime_error("dalvex-demo-plant sql: " + result.err);
  dalvex::testing::WriteFile(path, result.out);
  return path;
}

ProcessResult DemoPlantFolder::Cli(const std::vector<std::string>& arguments,
                                   const Environment& environment) const {
  // Defaults first, then the caller's entries replace any of the same name. TZ=UTC keeps the times
  // the CLI prints independent of the machine's zone.
  Environment changes = {{"DALVEX_COMMON_APPDATA", common()}, {"TZ", "UTC"}};
  for (const auto& [name, value] : environment) changes[name] = value;
  std::vector<std::string> command = {ORSEL_CLI_PATH};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return RunProcess(command, changes);
}

nlohmann::ordered_json DemoPlantFolder::CliJson(const std::vector<std::string>& arguments,
                                                int status) const {
  std::vector<std::string> with_json = arguments;
  with_json.push_back("--json");
  const ProcessResult result = Cli(with_json);
  EXPECT_EQ(result.exit_code, status) << Describe(result);
  // With exceptions off, unparsable output yields a discarded JSON value instead of throwing, so
  // the test goes on and reports the status mismatch above.
  return nlohmann::ordered_json::parse(result.out, nullptr, /*allow_exceptions=*/false);
}

std::string DemoPlantFolder::CliCsv(const std::vector<std::string>& arguments,
                                    const Environment& environment) const {
  std::vector<std::string> with_csv = arguments;
  with_csv.push_back("--csv");
  const ProcessResult result = Cli(with_csv, environment);
  EXPECT_EQ(result.exit_code, 0) << Describe(result);
  return result.out;
}

void SqlitePlantTest::SetUp() {
  // Returns from SetUp when the variable is unset, so the getenv below never returns null.
  ORSEL_CLI_REQUIRE_TESTDB("DALVEX_TEST_SQLITE_DSN");
  database_ = plant_.common() + "/plant.sqlite";
  const ProcessResult loaded =
      RunProcess({"sqlite3", "-bail", database_, ".read " + plant_.PlantSqlFile()});
  ASSERT_EQ(loaded.exit_code, 0) << Describe(loaded);
  // The DSN of scripts/testdb, pointed at this test's file.
  plant_.WriteConfiguration("DemoPlant",
                            DemoPlantFolder::PlantConfiguration(
                                {"--dsn",
                                 "DSN=" + std::string(std::getenv("DALVEX_TEST_SQLITE_DSN")) +
                                     ";Database=" + database_ + ";",
                                 "--log-level", "4"}));
}

void SqlitePlantTest::Sql(const std::string& statements) const {
  const ProcessResult result = RunProcess({"sqlite3", "-bail", database_, statements});
  // A fatal assertion here returns only from Sql; the calling test continues but is marked failed.
  ASSERT_EQ(result.exit_code, 0) << Describe(result);
}

std::string Describe(const ProcessResult& result) {
  return "status " + std::to_string(result.exit_code) + "\n--- output:\n" + result.out +
         "--- error output:\n" + result.err;
}

}  // namespace orsel_cli::testing
