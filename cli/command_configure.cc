// configure DS: the plug-in's configuration update flow for a data source, as a host starts it.
#include <fmt/format.h>

#include "commands.h"
#include "data_source_log.h"

namespace orsel_cli {

// Registers `configure`. The name is bound as a "NAME" argument (`kMayBeNew`), so the command runs
// even when the data source has no configuration file yet.
void AddConfigureCommand(CLI::App& app, CommandSet& commands) {
  // The name sits in a shared_ptr because CLI11 fills it in at parse time, and the action lambda,
  // which outlives this function, must read that same string.
  auto data_source = std::make_shared<std::string>();
  CLI::App* command = commands.Add(
      app, "configure",
      "Ask for the database user name and password of a data source and store them encrypted "
      "in its configuration file, through the plug-in's configuration tool (Dalvex.Config): in "
      "a window when a display is there, else on this terminal. A new data source gets its "
      "commented default file.",
      "orsel-cli configure DemoPlant", [data_source](CommandContext& context) {
        const PluginApi& api = context.plugin().api();
        // The plug-in returns its result string through `name`. It is then handed to the plug-in
        // wrapper by TakeString.
        orsel2_string name = nullptr;
        Check(api.updateConfiguration(data_source->c_str(), &name),
              fmt::format("orsel2_updateConfiguration(\"{}\")", *data_source));
        context.plugin().TakeString(name);
        context.out() << fmt::format("Configuration file: {}\n",
                                     FilesOf(*data_source).configuration);
        return kExitOk;
      });
  // With `kMayBeNew` the argument is named "NAME", not "DS". CommandSet's wrapper therefore sets
  // no data source on the context, and `plugin()` skips the configuration-file check that would
  // refuse a new data source.
  AddDataSourceArgument(command, *data_source, DataSourceFile::kMayBeNew);
}

}  // namespace orsel_cli
