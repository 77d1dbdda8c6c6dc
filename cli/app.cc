/*
 * Parses the orsel-cli command line with CLI11, registers every group of commands into a
 * CommandSet, then runs the one command that was parsed and turns its outcome into an exit status.
 * Global options are parsed into a GlobalOptions, which the command reaches through a
 * CommandContext along with both output streams. Failures are reported on the error stream, and
 * under --json a JSON error object also goes to standard output. --version and a command line with
 * no command are answered before any command runs.
 */
#include "app.h"

#include <fmt/format.h>

#include "commands.h"
#include "common/version.h"
#include "errors.h"

namespace orsel_cli {
namespace {

constexpr const char* kFooter =
    R"(Tags are written NODE/TAG, cut at the first "/": a tag name may hold "/" as
it stands, a node name writes it "\/" and a backslash "\\".
Times are local, as "2024-03-01 06:00:00", "2024-03-01 06:00" or "2024-03-01",
UTC with --utc, in the zone of a final "Z" or offset ("+02:00"), "now", a time
before or after now ("-1h", "now-30m", "+2d"), or seconds since 1970. They are
shown local (UTC with --utc); --json adds the offset.
A data source NAME is configured in $DALVEX_COMMON_APPDATA/Brannik/Orsel/Dalvex_NAME.xml
(/var/lib/Brannik/Orsel when the variable is unset) and logs to Dalvex_NAME.log there.
Exit status: 0 done, 1 a call or check failed or a name is unknown, 2 bad command line.
With --json a failed command still writes JSON: an object with an "error" object.
COMMAND --help describes a command, with an example.)";

// Prints the message and note, then the log's entries when the failure names a log: all of them
// with verbose, otherwise only those IsProblem accepts, with a count of the rest.
void PrintCallFailure(std::ostream& err, const CallFailure& failure, bool verbose) {
  err << "orsel-cli: " << failure.what() << '\n';
  if (!failure.note().empty()) err << failure.note() << '\n';
  if (failure.log_path().empty()) return;
  std::size_t hidden = 0;
  std::vector<const LogEntry*> shown;
  for (const LogEntry& entry : failure.entries()) {
    if (verbose || IsProblem(entry)) {
      shown.push_back(&entry);
    } else {
      ++hidden;
    }
  }
  // Nothing shown and nothing hidden means the failure carried no entries, which is reported
  // differently from entries that were all hidden.
  if (shown.empty() && hidden == 0) {
    err << fmt::format("The call wrote nothing to the log {}.\n", failure.log_path());
    return;
  }
  err << fmt::format("The call wrote to the log {}:\n", failure.log_path());
  for (const LogEntry* entry : shown) err << FormatLogEntry(*entry) << '\n';
  if (hidden > 0) {
    err << fmt::format("({} Information and Debug entries not shown; --verbose shows them.)\n",
                       hidden);
  }
}

// Under --json, what a failed command writes to standard output instead of its result, so that
// a program reading it always gets JSON.
void WriteErrorJson(std::ostream& out, const std::string& message, const CallFailure* failure) {
  // ordered_json keeps insertion order, so the keys come out as message, note, log, logEntries.
  nlohmann::ordered_json error;
  error["message"] = message;
  if (failure != nullptr) {
    if (!failure->note().empty()) error["note"] = failure->note();
    // "log" is written whenever there is a failure, even with an empty path, while "note" is only
    // written when non-empty.
    error["log"] = failure->log_path();
    nlohmann::ordered_json entries = nlohmann::ordered_json::array();
    for (const LogEntry& entry : failure->entries()) {
      entries.push_back({{"time", entry.time},
                         {"level", entry.level},
                         {"context", entry.context},
                         {"detail", entry.detail},
                         {"message", entry.message}});
    }
    error["logEntries"] = std::move(entries);
  }
  out << DumpJson({{"error", std::move(error)}});
}

// The program's version, then the plug-in's identity when it loads. One that does not load is
// shown, not failed: the version is what was asked for.
int PrintVersion(const GlobalOptions& options, std::ostream& out) {
  out << fmt::format("orsel-cli {}.{}.{} (Build {})\n", dalvex::kVersionMajor,
                     dalvex::kVersionMinor, dalvex::kVersionPatch, dalvex::kVersionBuild);
  // An empty --plugin falls back to the default path.
  const std::string path = options.plugin_path.empty() ? DefaultPluginPath() : options.plugin_path;
  try {
    // Constructing the Plugin loads it; a load error is printed to out and still ends in kExitOk.
    const Plugin plugin(path);
    out << fmt::format("plug-in {}: {}\n", path, plugin.Identity());
  } catch (const std::exception& e) {
    out << fmt::format("plug-in not loaded: {}\n", e.what());
  }
  return kExitOk;
}

}  // namespace

int RunOrselCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                bool out_is_terminal) {
  CLI::App app{
      "orsel-cli: a host for Orsel plug-ins. It loads the plug-in, opens one data source per "
      "command and shows what the plug-in hands out."};
  app.name("orsel-cli");
  app.footer(kFooter);
  // No command at all is answered with the list of commands, below.
  app.require_subcommand(0, 1);
  // Global options are accepted after the command too.
  app.fallthrough();

  // The options are bound before parsing, and app.parse fills them in.
  GlobalOptions options;
  options.terminal = out_is_terminal;
  app.add_option("--plugin", options.plugin_path,
                 "Orsel plug-in to load (default: ../lib/libdalvex.so beside this program)");
  app.add_flag("--utc", options.utc, "Read and show times as UTC instead of local time");
  CLI::Option* csv = app.add_flag("--csv", options.csv, "Write CSV");
  CLI::Option* json = app.add_flag("--json", options.json, "Write JSON");
  // --csv together with --json becomes a parse error and so exits with kExitUsage.
  csv->excludes(json);
  app.add_flag("-v,--verbose", options.verbose,
               "With a failed call, show its Information and Debug log entries too");
  bool version = false;
  app.add_flag("--version", version,
               "Show the version of orsel-cli and the identity of the plug-in, and exit");

  // Each Add call registers its subcommands on app and its actions in commands; after parsing,
  // commands.Parsed picks the action of the chosen one.
  CommandSet commands;
  AddCheckCommand(app, commands);
  AddBrowseCommands(app, commands);
  AddReadCommands(app, commands);
  AddWriteCommands(app, commands);
  AddBatchCommands(app, commands);
  AddDiscreteCommand(app, commands);
  AddConfigureCommand(app, commands);
  AddInitCommand(app, commands);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 calls a mistyped command a missing one; name the word it did not know instead.
    const std::vector<std::string> unknown = app.remaining();
    // This applies when no command was chosen, words were left over, and the error is not a
    // zero-status exit such as --help; for "orsel-cli reed" it prints unknown command "reed" and
    // lists the commands.
    if (app.get_subcommands().empty() && !unknown.empty() && e.get_exit_code() != 0) {
      std::vector<std::string> names;
      // An empty filter lists every registered command, not only the parsed ones.
      for (const CLI::App* command : app.get_subcommands({})) names.push_back(command->get_name());
      err << fmt::format("orsel-cli: unknown command \"{}\"; the commands are {}\n",
                         unknown.front(), fmt::join(names, ", "));
      return kExitUsage;
    }
    // app.exit prints the help or the error; status 0 (as for --help) maps to kExitOk, anything
    // else to kExitUsage.
    return app.exit(e, out, err) == 0 ? kExitOk : kExitUsage;
  }

  // --version is checked before the command, so it works without one.
  if (version) return PrintVersion(options, out);
  if (app.get_subcommands().empty()) {
    err << app.help() << '\n';
    return kExitUsage;
  }

  CommandContext context(options, out, err);
  try {
    const CommandAction* action = commands.Parsed();
    // A null action means no registered command matched the parse.
    if (action == nullptr) return kExitUsage;
    return (*action)(context);
  } catch (const UsageError& e) {
    err << "orsel-cli: " << e.what() << "\n";
    // The text still goes to err; stdout gets only JSON so a reading program can parse it.
    if (options.format() == Format::kJson) WriteErrorJson(out, e.what(), nullptr);
    return kExitUsage;
  } catch (const CallFailure& e) {
    PrintCallFailure(err, e, options.verbose);
    if (options.format() == Format::kJson) WriteErrorJson(out, e.what(), &e);
    return kExitFailure;
  } catch (const std::exception& e) {
    err << "orsel-cli: " << e.what() << "\n";
    if (options.format() == Format::kJson) WriteErrorJson(out, e.what(), nullptr);
    return kExitFailure;
  }
}

}  // namespace orsel_cli
