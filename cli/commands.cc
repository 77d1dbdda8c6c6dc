/*
 * Ties each subcommand to its action and loads the plug-in only when an action first asks for it.
 * CommandSet::Add wraps each action so that a parsed "DS" argument is copied into the
 * CommandContext before the action runs. `plugin()` then refuses a DS without a configuration file
 * at load time. AddDataSourceArgument rejects malformed names while CLI11 parses, and Parsed picks
 * the action of the subcommand CLI11 marked.
 */
#include "commands.h"

#include <fmt/format.h>

#include "common/data_source_name.h"
#include "data_source_log.h"
#include "errors.h"
#include "tag_address.h"

namespace orsel_cli {
namespace {

// Add's wrapper looks for this option name, so only a "DS" argument marks a data source that must
// exist.
constexpr const char* kExistingName = "DS";

}  // namespace

Plugin& CommandContext::plugin() {
  // The plug-in is created once. Later calls return the same instance, and the file check runs
  // only on that first load.
  if (!plugin_) {
    // An empty --plugin path falls back to DefaultPluginPath().
    plugin_ = std::make_unique<Plugin>(options_.plugin_path.empty() ? DefaultPluginPath()
                                                                    : options_.plugin_path);
    // After the load: a plug-in that is not there is the bigger mistake.
    if (data_source_) RequireDataSourceFile(*data_source_);
  }
  return *plugin_;
}

CLI::App* CommandSet::Add(CLI::App& app, const std::string& name, const std::string& description,
                          const std::string& example, CommandAction action) {
  CLI::App* command = app.add_subcommand(name, description);
  command->footer("Example:\n  " + example);
  commands_.emplace_back(command, [command, action = std::move(action)](CommandContext& context) {
    // A "NAME" argument is never found under this name, so commands that may create a data source
    // skip the file check.
    if (const CLI::Option* data_source = command->get_option_no_throw(kExistingName);
        data_source != nullptr && data_source->count() > 0)
      context.set_data_source(data_source->as<std::string>());
    return action(context);
  });
  return command;
}

const CommandAction* CommandSet::Parsed() const {
  // The first subcommand CLI11 marked as parsed wins. The result is null when the command line
  // named none.
  for (const auto& [command, action] : commands_)
    if (command->parsed()) return &action;
  return nullptr;
}

CLI::Option* AddDataSourceArgument(CLI::App* command, std::string& target, DataSourceFile file) {
  const bool existing = file == DataSourceFile::kMustExist;
  return command
      ->add_option(existing ? kExistingName : "NAME", target,
                   existing ? "Data source" : "Data source, new or not")
      ->required()
      ->check(CLI::Validator(
          [](const std::string& name) {
            // CLI11 treats an empty string from a validator as success, so a name without a
            // problem maps to "".
            return dalvex::DataSourceNameProblem(name).value_or(std::string());
          },
          "", "DataSourceName"));
}

void RequireDataSourceFile(const std::string& data_source) {
  const DataSourceFiles files = FilesOf(data_source);
  if (FileExists(files.configuration)) return;
  const std::vector<std::string> names = DataSourceNames();
  throw UsageError(fmt::format(
      "There is no data source named {} (no file {}).\n{}\norsel-cli init {} writes a new one.",
      files.name, files.configuration,
      names.empty() ? fmt::format("There are no data sources in {}.", files.folder)
                    : fmt::format("The data sources are: {}.", fmt::join(names, ", ")),
      files.name));
}

std::vector<TagAddress> ParseTagAddresses(const std::vector<std::string>& texts) {
  std::vector<TagAddress> addresses;
  for (const std::string& text : texts) addresses.push_back(ParseTagAddress(text));
  return addresses;
}

}  // namespace orsel_cli
