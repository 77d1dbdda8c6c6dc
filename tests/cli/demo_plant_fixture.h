// The demo plant for tests that run orsel-cli as a process: a SQLite file of its own for each
// test, filled by dalvex-demo-plant through the sqlite3 tool, and its configuration in a
// common data folder of its own.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "run_process.h"
#include "support/temp_folder.h"

namespace orsel_cli::testing {

using Environment = std::map<std::string, std::optional<std::string>>;

// Skips the test when scripts/testdb has not been started (its env.sh sets `variable`),
// except under CI=true, where that fails it: CI must run these tests.
#define ORSEL_CLI_REQUIRE_TESTDB(variable)                                              \
  if (std::getenv(variable) == nullptr) {                                               \
    if (const char* ci = std::getenv("CI"); ci != nullptr && std::string(ci) == "true") \
      FAIL() << "CI=true but " variable " is unset: start scripts/testdb";              \
    GTEST_SKIP() << variable " is unset: start scripts/testdb";                         \
  }

class DemoPlantFolder {
 public:
  DemoPlantFolder();

  // The common data folder (DALVEX_COMMON_APPDATA) of the tests' data sources.
  const std::string& common() const { return folder_.path(); }
  std::string ConfigurationPath(const std::string& data_source) const;
  std::string LogPath(const std::string& data_source) const;
  void WriteConfiguration(const std::string& data_source, const std::string& xml) const;
  // dalvex-demo-plant config with these arguments.
  static std::string PlantConfiguration(const std::vector<std::string>& arguments);
  // dalvex-demo-plant sql, in a file of the folder.
  std::string PlantSqlFile() const;

  // orsel-cli with `arguments`, the folder as common data folder and TZ=UTC unless
  // `environment` says otherwise.
  ProcessResult Cli(const std::vector<std::string>& arguments,
                    const Environment& environment = {}) const;
  // With --json and `status` expected; the parsed output.
  nlohmann::ordered_json CliJson(const std::vector<std::string>& arguments, int status = 0) const;
  // With --csv and status 0 expected; the output.
  std::string CliCsv(const std::vector<std::string>& arguments,
                     const Environment& environment = {}) const;

 private:
  dalvex::testing::TempFolder folder_;
};

// A test on the demo plant in SQLite: data source "DemoPlant".
class SqlitePlantTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // Runs SQL on the plant's file with the sqlite3 tool.
  void Sql(const std::string& statements) const;

  DemoPlantFolder plant_;
  std::string database_;
};

// Status, output and error output, for failure messages.
std::string Describe(const ProcessResult& result);

}  // namespace orsel_cli::testing
