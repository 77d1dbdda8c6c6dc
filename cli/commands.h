// The commands of orsel-cli. Each group of commands adds its subcommands to the application
// and binds an action to each; main parses the command line and runs the one given.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "plugin.h"
#include "table.h"
#include "tag_address.h"
#include "time_text.h"

namespace orsel_cli {

// The options every command takes.
struct GlobalOptions {
  std::string plugin_path;
  bool utc = false;
  bool csv = false;
  bool json = false;
  bool verbose = false;
  // Not an option: whether standard output is a terminal.
  bool terminal = false;

  Format format() const { return json ? Format::kJson : csv ? Format::kCsv : Format::kTable; }
  CsvControls csv_controls() const { return terminal ? CsvControls::kEscape : CsvControls::kKeep; }
  Zone zone() const { return utc ? Zone::kUtc : Zone::kLocal; }
};

// What an action works with. The plug-in is loaded on first use, after the action has checked
// its arguments, so that a mistake on the command line is reported without loading anything.
class CommandContext {
 public:
  CommandContext(const GlobalOptions& options, std::ostream& out, std::ostream& err)
      : options_(options), out_(out), err_(err) {}

  const GlobalOptions& options() const { return options_; }
  std::ostream& out() { return out_; }
  std::ostream& err() { return err_; }
  // Throws UsageError (see RequireDataSourceFile) when the command's data source has no
  // configuration file, before the plug-in is asked anything.
  Plugin& plugin();

  // The data source the command opens, which must have a configuration file.
  void set_data_source(std::string data_source) { data_source_ = std::move(data_source); }

 private:
  const GlobalOptions& options_;
  std::ostream& out_;
  std::ostream& err_;
  std::optional<std::string> data_source_;
  std::unique_ptr<Plugin> plugin_;
};

// Returns the exit status; throws UsageError or Failure (see errors.h).
using CommandAction = std::function<int(CommandContext&)>;

class CommandSet {
 public:
  // A subcommand of `app` whose --help ends with `example`.
  CLI::App* Add(CLI::App& app, const std::string& name, const std::string& description,
                const std::string& example, CommandAction action);
  // The action of the subcommand that was given; null when none was.
  const CommandAction* Parsed() const;

 private:
  std::vector<std::pair<CLI::App*, CommandAction>> commands_;
};

// check
void AddCheckCommand(CLI::App& app, CommandSet& commands);
// nodes, tags
void AddBrowseCommands(CLI::App& app, CommandSet& commands);
// current, history
void AddReadCommands(CLI::App& app, CommandSet& commands);
// write-history
void AddWriteCommands(CLI::App& app, CommandSet& commands);
// batches, batch-times, batch, write-batch
void AddBatchCommands(CLI::App& app, CommandSet& commands);
// discrete
void AddDiscreteCommand(CLI::App& app, CommandSet& commands);
// configure
void AddConfigureCommand(CLI::App& app, CommandSet& commands);
// init
void AddInitCommand(CLI::App& app, CommandSet& commands);

// Whether a command's data source must exist, that is have a configuration file, or may be
// one the command creates.
enum class DataSourceFile { kMustExist, kMayBeNew };

// The data-source argument of a command, bound to `target`: "DS", or "NAME" for one that may be
// new. A name that cannot name a data source (one that would lead out of the data folder, for
// instance) is a command-line mistake, reported with the offending character before anything
// is loaded. A "DS" without a configuration file is refused when the command loads the plug-in
// (CommandContext::plugin), after its other arguments were checked and before the plug-in is
// called, so that a misspelt name creates nothing.
CLI::Option* AddDataSourceArgument(CLI::App* command, std::string& target,
                                   DataSourceFile file = DataSourceFile::kMustExist);

// Throws UsageError unless `data_source` has a configuration file: the message names the file
// that is missing, the data sources there are, and `orsel-cli init`.
void RequireDataSourceFile(const std::string& data_source);

// The help of a command's TAG arguments.
inline constexpr const char* kTagArgumentHelp =
    "Tags as NODE/TAG; \"\\/\" stands for a \"/\" in a node name, \"\\\\\" for a backslash";

// Parses the tag addresses of a command, throwing UsageError for the first bad one.
std::vector<TagAddress> ParseTagAddresses(const std::vector<std::string>& texts);

}  // namespace orsel_cli
