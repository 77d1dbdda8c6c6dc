// discrete DS BATCH --origin T TAG...: the samples a discrete node holds for one batch.
#include <fmt/format.h>

#include "commands.h"
#include "discrete_text.h"
#include "session.h"

namespace orsel_cli {
namespace {

// The text for the footer of --help, which explains the batch-age tags and the "#" column.
constexpr const char* kDetails =
    R"(A discrete node also has the tags $BatchAge(s), $BatchAge(m), $BatchAge(h) and
$BatchAge(d): the time from --origin to each row in seconds, minutes, hours or days.
With --origin at the batch's start (batch-times shows it), 'NODE/$BatchAge(h)' is
the batch's age in hours. Without a batch-age tag, a first column "#" numbers the
rows. All tags must be of one node: each node has its own times.)";

}  // namespace

void AddDiscreteCommand(CLI::App& app, CommandSet& commands) {
  struct Arguments {
    std::string data_source;
    std::string batch;
    std::string origin;
    std::vector<std::string> tags;
  };
  // One shared struct holds every bound argument, so the lambda and the option bindings below
  // share it after this function returns.
  auto arguments = std::make_shared<Arguments>();
  CLI::App* command = commands.Add(
      app, "discrete",
      "Read the samples of each tag in one batch of a discrete node: one row per time the batch "
      "was sampled, in time order, null where a tag was not sampled then.",
      "orsel-cli discrete DemoPlant B2403-05 --origin '2024-03-01 04:25' "
      "'LabSamples/$BatchAge(h)' LabSamples/Viscosity LabSamples/pH",
      [arguments](CommandContext& context) {
        // The origin is parsed before anything touches `context.plugin()`, so a bad --origin is
        // reported without loading the plug-in.
        const std::int32_t origin =
            ParsePluginTime(arguments->origin, context.options().zone(), "--origin");
        const std::vector<TagAddress> addresses = ParseTagAddresses(arguments->tags);
        // Tag checks happen before the Session is built, which is still before the plug-in is
        // loaded.
        CheckDiscreteTags(addresses);
        // Building the Session calls `context.plugin()`. That first call loads the plug-in and
        // refuses a DS that has no configuration file.
        Session session(context.plugin(), arguments->data_source);
        session.RequireConfiguration();
        const Table table =
            DiscreteTable(addresses, session.ReadDiscrete(addresses, arguments->batch, origin));
        WriteTable(context.out(), table, context.options().format(),
                   context.options().csv_controls());
        // An empty table alone would not say whether the batch is unknown or the read was wrong.
        if (table.rows.empty()) {
          // `addresses.front()` always exists here, because TAG is declared required below and
          // CLI11 rejects a call without one.
          context.err() << fmt::format(
              "orsel-cli: no time points: node \"{}\" holds no samples of batch \"{}\", or reads "
              "no discrete data\n",
              addresses.front().node, arguments->batch);
        }
        return kExitOk;
      });
  // The details are produced when help is printed, not stored as a footer string.
  command->footer([] { return std::string(kDetails) + '\n'; });
  AddDataSourceArgument(command, arguments->data_source);
  // BATCH and --origin are both required, so CLI11 refuses the command before the action runs if
  // either is missing.
  command->add_option("BATCH", arguments->batch, "Batch name")->required();
  command
      ->add_option("--origin", arguments->origin,
                   std::string("Where the batch-age tags count from, usually the batch's "
                               "start: ") +
                       kTimeForms)
      ->required();
  command
      ->add_option("TAG", arguments->tags,
                   "Tags as NODE/TAG; \"\\/\" stands for a \"/\" in a node name, \"\\\\\" for a "
                   "backslash. Quote batch-age tags in single quotes: 'NODE/$BatchAge(h)'")
      ->required();
}

}  // namespace orsel_cli
