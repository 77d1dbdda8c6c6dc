// check DS: open a data source as a host would, read every node, and name each setting or
// lookup-table row that keeps a read from working.
//
// Everything goes through the plug-in, as any host's calls would: the reads, and the look at the
// database's catalog that says which table lacks the time column and which lookup row names a
// table or column that is not there (orsel2_connectionCheckCatalog). Only the configuration file
// is read here too, for the lines of the settings and the order of the nodes.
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
  std::vector<dalvex::SettingProblem> settings;
  std::vector<LogEntry> problems;
  std::vector<std::string> failures;
  // What check could not find out, and why.
  std::vector<std::string> notes;
};

// Where the file has `key` wrong: a value it cannot use, or the key misspelt. Empty when the
// file has no such problem.
std::string SettingNote(const std::vector<dalvex::SettingProblem>& settings, std::string_view key) {
  for (const dalvex::SettingProblem& problem : settings) {
    if (problem.key == key)
      return fmt::format("; {} on line {} is not used as written", key, problem.line);
    if (problem.message.ends_with(fmt::format("did you mean {}?", key)))
      return fmt::format("; line {} spells {} as {}", problem.line, key, problem.key);
  }
  return "";
}

std::vector<TagAddress> Addresses(const std::string& node, const std::vector<std::string>& tags) {
  std::vector<TagAddress> addresses;
  for (const std::string& tag : tags) addresses.push_back({node, tag});
  return addresses;
}

// A current read of all tags of `node` at once, as a host reads a node; when it fails, each tag
// alone, so that the lines name the tags that fail. Returns the lines; none when the read works.
std::vector<std::string> ReadNode(Session& session, const NodeInfo& node, const std::string& hint) {
  const std::vector<std::string> tags = session.TagNames(node);
  std::string whole;
  try {
    session.ReadCurrent(Addresses(node.name, tags));
    return {};
  } catch (const CallFailure& failure) {
    whole = failure.Reason();
  }
  // Tags by the reason their own read fails, in the order of the first tag of each reason.
  std::vector<std::pair<std::string, std::vector<std::string>>> reasons;
  for (const std::string& tag : tags) {
    try {
      session.ReadCurrent(Addresses(node.name, {tag}));
    } catch (const CallFailure& failure) {
      const std::string why = failure.Reason();
      auto it = std::find_if(reasons.begin(), reasons.end(),
                             [&](const auto& reason) { return reason.first == why; });
      if (it == reasons.end()) it = reasons.insert(reasons.end(), {why, {}});
      it->second.push_back(tag);
    }
  }
  std::vector<std::string> lines;
  if (reasons.empty()) {
    lines.push_back(
        fmt::format("node {}: the current read of all its tags fails, of each tag alone not: {}{}",
                    node.name, whole, hint));
  } else if (reasons.size() == 1 && reasons.front().second.size() == tags.size()) {
    lines.push_back(fmt::format("node {}: the current read fails: {}{}", node.name,
                                reasons.front().first, hint));
  } else {
    for (const auto& [why, failing] : reasons) {
      lines.push_back(fmt::format("node {}, {} {}: the current read fails: {}{}", node.name,
                                  failing.size() == 1 ? "tag" : "tags", fmt::join(failing, ", "),
                                  why, hint));
    }
  }
  return lines;
}

CheckResult Examine(Session& session, const std::optional<ConfiguredDataSource>& configured) {
  CheckResult result;
  if (configured) result.settings = configured->setting_problems;
  std::stable_sort(result.settings.begin(), result.settings.end(),
                   [](const auto& a, const auto& b) { return a.line < b.line; });
  const std::vector<NodeInfo>& nodes = session.Nodes();
  for (const NodeInfo& node : nodes)
    result.nodes.rows.push_back({node.name, static_cast<std::int64_t>(node.tag_count), "ok"});
  const std::vector<std::string> names =
      configured ? configured->nodes : std::vector<std::string>{};
  for (const std::string& name : names) {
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
            "configured node {} has no tags: is the table's name right (setting Tables), and may "
            "the database user read it?",
            name));
      }
    }
  }

  Session::CatalogProblems probe;
  try {
    probe = session.CheckCatalog();
  } catch (const CallFailure& failure) {
    result.notes.push_back(fmt::format("the tables and lookup rows could not be looked at: {}",
                                       failure.error().empty() ? failure.what() : failure.error()));
  }
  const std::string time_note = SettingNote(result.settings, "TimeField");
  for (const std::string& problem : probe.problems) {
    result.failures.push_back(problem.ends_with("(setting TimeField)") ? problem + time_note
                                                                       : problem);
  }
  // A dialect the plug-in does not know shapes every statement of every node.
  const std::string dialect_note = SettingNote(result.settings, "SqlDialect");
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].tag_count == 0) continue;
    const auto folding = probe.read_hints.find(nodes[i].name);
    const std::vector<std::string> lines =
        ReadNode(session, nodes[i],
                 (folding == probe.read_hints.end() ? "" : "; " + folding->second) + dialect_note);
    if (lines.empty()) continue;
    result.nodes.rows[i][2] = "read fails";
    result.failures.insert(result.failures.end(), lines.begin(), lines.end());
  }

  // The settings are shown with their lines; their log entries would only repeat them.
  for (const LogEntry& entry : session.open_entries()) {
    const bool setting = std::any_of(
        result.settings.begin(), result.settings.end(),
        [&](const dalvex::SettingProblem& problem) { return problem.message == entry.message; });
    if (IsProblem(entry) && !setting) result.problems.push_back(entry);
  }
  return result;
}

Table EntryTable(const std::vector<LogEntry>& entries) {
  Table table{{"Time", "Level", "Context", "Detail", "Message"}, {}};
  for (const LogEntry& e : entries)
    table.rows.push_back({e.time, e.level, e.context, e.detail, e.message});
  return table;
}

Table SettingTable(const std::vector<dalvex::SettingProblem>& problems) {
  Table table{{"Line", "Key", "Warning"}, {}};
  for (const dalvex::SettingProblem& p : problems)
    table.rows.push_back({static_cast<std::int64_t>(p.line), p.key, p.message});
  return table;
}

void WriteSettings(std::ostream& out, const DataSourceFiles& files,
                   const std::vector<dalvex::SettingProblem>& problems) {
  if (problems.empty()) return;
  out << fmt::format("Settings of {} that are not used as written:\n", files.configuration);
  for (const dalvex::SettingProblem& problem : problems)
    out << fmt::format("  line {}: {}\n", problem.line, problem.message);
  out << '\n';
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
  WriteSettings(out, files, result.settings);
  if (result.problems.empty()) {
    out << fmt::format("This open wrote no {}warnings or errors to the log.\n",
                       result.settings.empty() ? "" : "other ");
  } else {
    out << "Warnings and errors this open wrote to the log:\n";
    for (const LogEntry& entry : result.problems) out << FormatLogEntry(entry) << '\n';
  }
  out << '\n';
  for (const std::string& note : result.notes) out << "Note: " << note << '\n';
  if (result.failures.empty()) {
    out << "check: OK\n";
  } else {
    out << "check: FAILED\n";
    for (const std::string& failure : result.failures) out << "  " << failure << '\n';
  }
}

// JSON of a check that could not get as far as the nodes: the message, and the log entries the
// open wrote (all of them: the Information entries say how far the open came).
nlohmann::ordered_json ErrorJson(const DataSourceFiles& files,
                                 const std::optional<ConfiguredDataSource>& configured,
                                 const std::string& message, const std::vector<LogEntry>& entries) {
  nlohmann::ordered_json json;
  json["dataSource"] = files.name;
  json["configuration"] = files.configuration;
  json["log"] = files.log;
  json["settings"] = ToJson(SettingTable(configured ? configured->setting_problems
                                                    : std::vector<dalvex::SettingProblem>{}));
  json["error"] = {{"message", message}, {"logEntries", ToJson(EntryTable(entries))}};
  json["ok"] = false;
  return json;
}

int Check(CommandContext& context, const std::string& data_source) {
  const bool json = context.options().format() == Format::kJson;
  const DataSourceFiles files = FilesOf(data_source);
  std::optional<ConfiguredDataSource> configured;
  try {
    RequireDataSourceFile(data_source);
  } catch (const UsageError& error) {
    if (!json) throw;
    context.out() << DumpJson(ErrorJson(files, configured, error.what(), {}));
    return kExitUsage;
  }
  configured = ReadConfiguredDataSource(data_source);
  std::ostream& out = context.out();
  try {
    Plugin& plugin = context.plugin();
    const std::string identity = plugin.Identity();
    Session session(plugin, data_source);
    const CheckResult result = Examine(session, configured);
    switch (context.options().format()) {
      case Format::kTable:
        WriteText(out, session, plugin, identity, result);
        break;
      case Format::kCsv:
        // Three tables, one blank line apart.
        WriteCsv(out, result.nodes, context.options().csv_controls());
        out << '\n';
        WriteCsv(out, SettingTable(result.settings), context.options().csv_controls());
        out << '\n';
        WriteCsv(out, EntryTable(result.problems), context.options().csv_controls());
        break;
      case Format::kJson: {
        nlohmann::ordered_json document;
        document["dataSource"] = files.name;
        document["plugin"] = {{"path", plugin.path()}, {"identity", identity}};
        document["configuration"] = files.configuration;
        document["log"] = files.log;
        document["nodes"] = ToJson(result.nodes);
        document["settings"] = ToJson(SettingTable(result.settings));
        document["logEntries"] = ToJson(EntryTable(result.problems));
        document["notes"] = result.notes;
        document["failures"] = result.failures;
        document["ok"] = result.failures.empty();
        out << DumpJson(document);
        break;
      }
    }
    return result.failures.empty() ? kExitOk : kExitFailure;
  } catch (const CallFailure& failure) {
    if (json) {
      std::string message = failure.what();
      if (!failure.note().empty()) message += "\n" + failure.note();
      out << DumpJson(ErrorJson(files, configured, message, failure.entries()));
      return kExitFailure;
    }
    // The settings may well be why the open failed.
    if (configured) WriteSettings(out, files, configured->setting_problems);
    throw;
  } catch (const std::exception& error) {
    if (!json) throw;
    out << DumpJson(ErrorJson(files, configured, error.what(), {}));
    return kExitFailure;
  }
}

}  // namespace

void AddCheckCommand(CLI::App& app, CommandSet& commands) {
  auto data_source = std::make_shared<std::string>();
  CLI::App* command = commands.Add(
      app, "check",
      "Prove a data source's configuration: open it as a host would, read the current values of "
      "every node, and look at the tables and lookup-table rows it names. Reports each node with "
      "its number of tags, the settings that are not used as written (with their lines), every "
      "warning and error the open wrote to the log, and one line for each problem, naming the "
      "setting or lookup row to fix. Fails when the open fails, a configured node is missing or "
      "a read fails.",
      "orsel-cli check DemoPlant",
      [data_source](CommandContext& context) { return Check(context, *data_source); });
  AddDataSourceArgument(command, *data_source);
}

}  // namespace orsel_cli
