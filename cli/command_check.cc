// check DS: open a data source as a host would, and show what the configuration produced.
#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "commands.h"
#include "configured_nodes.h"
#include "session.h"

namespace orsel_cli {
namespace {

struct CheckResult {
  Table nodes{{"Node", "Tags", "Status"}, {}};
  std::vector<LogEntry> problems;
  std::vector<std::string> failures;
};

CheckResult Examine(Session& session) {
  CheckResult result;
  if (!session.had_configuration()) {
    result.failures.push_back(fmt::format(
        "there was no configuration file; the plug-in wrote a default one to {}: complete it",
        session.files().configuration));
  }
  const std::vector<NodeInfo>& nodes = session.Nodes();
  for (const NodeInfo& node : nodes)
    result.nodes.rows.push_back({node.name, static_cast<std::int64_t>(node.tag_count), "ok"});
  const std::optional<std::vector<std::string>> configured = ConfiguredNodes(session.files().name);
  for (const std::string& name : configured.value_or(std::vector<std::string>{})) {
    const auto built = std::find_if(nodes.begin(), nodes.end(),
                                    [&](const NodeInfo& node) { return node.name == name; });
    if (built == nodes.end()) {
      result.nodes.rows.push_back({name, std::monostate{}, "missing"});
      result.failures.push_back(
          fmt::format("configured node {} is missing (the log says why)", name));
    } else if (built->tag_count == 0) {
      // The plug-in builds a direct-mode node for a table it cannot find, with no tags and no
      // warning; for an administrator that is the commonest mistake of all.
      auto& status = result.nodes.rows[static_cast<std::size_t>(built - nodes.begin())][2];
      if (std::get<std::string>(status) == "ok") {
        status = "no tags";
        result.failures.push_back(fmt::format(
            "configured node {} has no tags: is the table's name right, and may the database "
            "user read it?",
            name));
      }
    }
  }
  for (const LogEntry& entry : session.open_entries())
    if (IsProblem(entry)) result.problems.push_back(entry);
  return result;
}

Table EntryTable(const std::vector<LogEntry>& entries) {
  Table table{{"Time", "Level", "Context", "Detail", "Message"}, {}};
  for (const LogEntry& e : entries)
    table.rows.push_back({e.time, e.level, e.context, e.detail, e.message});
  return table;
}

void WriteText(std::ostream& out, const Session& session, const Plugin& plugin,
               const std::string& identity, const CheckResult& result) {
  const DataSourceFiles& files = session.files();
  out << fmt::format("Data source    {}\n", files.name)
      << fmt::format("Plug-in        {} ({})\n", identity, plugin.path())
      << fmt::format("Configuration  {}\n", files.configuration)
      << fmt::format("Log            {}\n\n", files.log);
  if (result.nodes.rows.empty()) {
    out << "No nodes.\n";
  } else {
    WriteAligned(out, result.nodes);
  }
  out << '\n';
  if (result.problems.empty()) {
    out << "This open wrote no warnings or errors to the log.\n";
  } else {
    out << "Warnings and errors this open wrote to the log:\n";
    for (const LogEntry& entry : result.problems) out << FormatLogEntry(entry) << '\n';
  }
  out << '\n';
  if (result.failures.empty()) {
    out << "check: OK\n";
  } else {
    out << "check: FAILED\n";
    for (const std::string& failure : result.failures) out << "  " << failure << '\n';
  }
}

}  // namespace

void AddCheckCommand(CLI::App& app, CommandSet& commands) {
  auto data_source = std::make_shared<std::string>();
  CLI::App* command = commands.Add(
      app, "check",
      "Open a data source and report its nodes with their numbers of tags, and every warning "
      "and error the open wrote to the data source's log. Fails when the open fails or a "
      "configured node is missing.",
      "orsel-cli check DemoPlant", [data_source](CommandContext& context) {
        Plugin& plugin = context.plugin();
        const std::string identity = plugin.Identity();
        Session session(plugin, *data_source);
        const CheckResult result = Examine(session);
        std::ostream& out = context.out();
        switch (context.options().format()) {
          case Format::kTable:
            WriteText(out, session, plugin, identity, result);
            break;
          case Format::kCsv:
            // Two tables, one blank line apart.
            WriteCsv(out, result.nodes);
            out << '\n';
            WriteCsv(out, EntryTable(result.problems));
            break;
          case Format::kJson: {
            nlohmann::ordered_json json;
            json["dataSource"] = session.files().name;
            json["plugin"] = {{"path", plugin.path()}, {"identity", identity}};
            json["configuration"] = session.files().configuration;
            json["log"] = session.files().log;
            json["nodes"] = ToJson(result.nodes);
            json["logEntries"] = ToJson(EntryTable(result.problems));
            json["failures"] = result.failures;
            json["ok"] = result.failures.empty();
            out << DumpJson(json);
            break;
          }
        }
        return result.failures.empty() ? kExitOk : kExitFailure;
      });
  AddDataSourceArgument(command, *data_source);
}

}  // namespace orsel_cli
