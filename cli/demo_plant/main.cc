// dalvex-demo-plant: writes the demo plant's SQL, or its configuration file, to standard output.
#include <CLI/CLI.hpp>
#include <iostream>

#include "demo_plant.h"

int main(int argc, char** argv) {
  CLI::App app{"Writes the Dalvex demo plant: its SQL (for sqlite3 or psql) or its configuration."};
  app.name("dalvex-demo-plant");
  // Exactly one subcommand must be given, so sql and config never both run and a bare call fails
  // at parsing instead of writing nothing.
  app.require_subcommand(1);
  CLI::App* sql = app.add_subcommand("sql", "The SQL that creates and fills the plant's tables");
  sql->footer("Example:\n  dalvex-demo-plant sql | sqlite3 demo/plant.sqlite");
  dalvex_demo::ConfigurationOptions options;
  CLI::App* config = app.add_subcommand("config", "Dalvex_DemoPlant.xml for that database");
  // Only config needs a DSN; dialect, schema and log level keep the ConfigurationOptions defaults
  // (mysql, empty, 3) when left out.
  config->add_option("--dsn", options.dsn, "DSN name, or a connection string beginning DSN=")
      ->required();
  config->add_option("--dialect", options.dialect, "SqlDialect (mysql for SQLite, postgresql)");
  config->add_option("--schema", options.schema, "DBSchema");
  config->add_option("--log-level", options.log_level, "LogLevel: 0 Critical to 4 Debug");
  config->footer(
      "Example:\n  dalvex-demo-plant config --dsn DalvexDemo > "
      "demo/Brannik/Orsel/Dalvex_DemoPlant.xml");
  // On a parse error or --help this macro returns from main with CLI11's exit code.
  CLI11_PARSE(app, argc, argv);
  if (sql->parsed()) dalvex_demo::WritePlantSql(std::cout);
  if (config->parsed()) std::cout << dalvex_demo::PlantConfiguration(options);
  // Exit status 1 when standard output went bad during writing, such as on a full disk.
  return std::cout.good() ? 0 : 1;
}
