#include "commands.h"

#include "common/data_source_name.h"
#include "tag_address.h"

namespace orsel_cli {

Plugin& CommandContext::plugin() {
  if (!plugin_) {
    plugin_ = std::make_unique<Plugin>(options_.plugin_path.empty() ? DefaultPluginPath()
                                                                    : options_.plugin_path);
  }
  return *plugin_;
}

CLI::App* CommandSet::Add(CLI::App& app, const std::string& name, const std::string& description,
                          const std::string& example, CommandAction action) {
  CLI::App* command = app.add_subcommand(name, description);
  command->footer("Example:\n  " + example);
  commands_.emplace_back(command, std::move(action));
  return command;
}

const CommandAction* CommandSet::Parsed() const {
  for (const auto& [command, action] : commands_)
    if (command->parsed()) return &action;
  return nullptr;
}

CLI::Option* AddDataSourceArgument(CLI::App* command, std::string& target) {
  return command->add_option("DS", target, "Data source")
      ->required()
      ->check(CLI::Validator(
          [](const std::string& name) {
            return dalvex::DataSourceNameProblem(name).value_or(std::string());
          },
          "", "DataSourceName"));
}

std::vector<TagAddress> ParseTagAddresses(const std::vector<std::string>& texts) {
  std::vector<TagAddress> addresses;
  for (const std::string& text : texts) addresses.push_back(ParseTagAddress(text));
  return addresses;
}

}  // namespace orsel_cli
