// init NAME: a new data source's commented default configuration file, and what to fill in.
#include <fmt/format.h>

#include "commands.h"
#include "config/configuration.h"
#include "data_source_log.h"

namespace orsel_cli {
namespace {

// The settings printed after the file is written, each with the values the parser in this text
// names.
constexpr const char* kFillIn = R"(Fill in, in that file (a text editor will do):
  DSN               the ODBC data source name (as odbc.ini names it), or a whole
                    connection string
  SqlDialect        postgresql, mysql, mssql, oracle, db2, teradata, access, denodo
                    or standard
  LeftPunctuation,  what encloses table and column names in statements: " for
  RightPunctuation  PostgreSQL and most others, ` for MySQL and MariaDB, [ and ] for
                    SQL Server; empty leaves names as written (PostgreSQL then folds
                    them to lower case)
  Tables            the tables read as nodes, one tag per column, separated by |
  or LookupTable    a table that lists the tags, one row each, with its columns
                    TagNameField, HDBTableField, HDBTagField (and WriteableField)
  TimeField         the time column of those tables
)";

}  // namespace

void AddInitCommand(CLI::App& app, CommandSet& commands) {
  auto data_source = std::make_shared<std::string>();
  CLI::App* command = commands.Add(
      app, "init",
      "Write the commented default configuration file of a new data source, as the plug-in "
      "writes it, and say which settings to fill in. Refuses a data source that has a file.",
      "orsel-cli init Boiler", [data_source](CommandContext& context) {
        // `FilesOf` derives the file names from the data-source name. An empty name becomes
        // "Default", so `DemoPlant` maps to `.../Dalvex_DemoPlant.xml`.
        const DataSourceFiles files = FilesOf(*data_source);
        // The check must come before the Configuration is built. The constructor writes a file
        // only when none exists, so without this check init would report writing over a file it
        // left untouched.
        if (FileExists(files.configuration)) {
          throw Failure(fmt::format(
              "data source {} has a configuration file already: {}; orsel-cli check {} tests it",
              files.name, files.configuration, files.name));
        }
        // The library's own constructor writes the default file when there is none.
        const dalvex::Configuration configuration(*data_source);
        std::ostream& out = context.out();
        // The path comes from the library's `ConfigurationFilePath()`, not from
        // `files.configuration`, so the message names the file the constructor actually used.
        out << fmt::format("Wrote the default configuration of data source {} to {}\n\n",
                           files.name, configuration.ConfigurationFilePath())
            << kFillIn
            << fmt::format(
                   "\nThen store the database user name and password (encrypted) with\n"
                   "  orsel-cli configure {0}\n"
                   "and test the whole configuration with\n"
                   "  orsel-cli check {0}\n",
                   files.name);
        return kExitOk;
      });
  // `kMayBeNew` names the argument "NAME", so no data source is set on the context. This action
  // never loads the plug-in anyway.
  AddDataSourceArgument(command, *data_source, DataSourceFile::kMayBeNew);
}

}  // namespace orsel_cli
