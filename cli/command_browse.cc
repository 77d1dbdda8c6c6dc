// nodes DS, tags DS NODE: what a data source offers.
#include "commands.h"
#include "session.h"
#include "write_report.h"

namespace orsel_cli {

// Each callback captures a shared_ptr whose fields the positional options fill, so the parsed
// values outlive this function and are read only when the command runs.
void AddBrowseCommands(CLI::App& app, CommandSet& commands) {
  auto nodes = std::make_shared<std::string>();
  CLI::App* nodes_command =
      commands.Add(app, "nodes", "List the nodes of a data source with their numbers of tags.",
                   "orsel-cli nodes DemoPlant", [nodes](CommandContext& context) {
                     Session session(context.plugin(), *nodes);
                     session.RequireConfiguration();
                     Table table{{"Node", "Tags"}, {}};
                     for (const NodeInfo& node : session.Nodes())
                       table.rows.push_back({node.name, static_cast<std::int64_t>(node.tag_count)});
                     WriteTable(context.out(), table, context.options().format(),
                                context.options().csv_controls());
                     return kExitOk;
                   });
  AddDataSourceArgument(nodes_command, *nodes);

  struct TagsArguments {
    std::string data_source;
    std::string node;
  };
  auto tags = std::make_shared<TagsArguments>();
  CLI::App* tags_command =
      commands.Add(app, "tags", "List the tags of one node, in the node's order.",
                   "orsel-cli tags DemoPlant ODBCProcess", [tags](CommandContext& context) {
                     Session session(context.plugin(), tags->data_source);
                     session.RequireConfiguration();
                     const NodeInfo& node = session.FindNode(tags->node);
                     // Names and access are indexed together below, so this relies on
                     // WriteAccess(node) giving one entry per tag in the node's order; the row
                     // count follows `names`.
                     const std::vector<std::string> names = session.TagNames(node);
                     const std::vector<std::uint32_t> access = session.WriteAccess(node);
                     Table table{{"Tag", "Writeable"}, {}};
                     for (std::size_t i = 0; i < names.size(); ++i)
                       table.rows.push_back({names[i], WriteAccessText(access[i])});
                     WriteTable(context.out(), table, context.options().format(),
                                context.options().csv_controls());
                     return kExitOk;
                   });
  AddDataSourceArgument(tags_command, tags->data_source);
  // The name is matched as typed by FindNode, with no escapes undone, unlike the NODE/TAG
  // addresses of the batch commands.
  tags_command->add_option("NODE", tags->node, "Node name, as `nodes` shows it (no escapes)")
      ->required();
}

}  // namespace orsel_cli
