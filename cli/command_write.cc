// write-history DS --at T TAG=VALUE...: one row of values at one time.
#include <fmt/format.h>

#include "commands.h"
#include "session.h"
#include "write_report.h"

namespace orsel_cli {

void AddWriteCommands(CLI::App& app, CommandSet& commands) {
  struct WriteArguments {
    std::string data_source;
    std::string at;
    bool text = false;
    std::vector<std::string> assignments;
  };
  // The arguments live in a shared struct, because the action lambda and the option bindings
  // outlive this function.
  auto write = std::make_shared<WriteArguments>();
  CLI::App* command = commands.Add(
      app, "write-history",
      "Write one value per tag at one time. A value is a float when it reads as a decimal "
      "number, null for \"null\", else text. Each tag's line says whether its value was "
      "written or why it was skipped (not writeable, the time column); the exit code is 1 when "
      "nothing was written.",
      "orsel-cli write-history DemoPlant --at '2024-03-02 00:00' ODBCProcess/TK103.Level=55.5 "
      "ODBCProcess/TK103.Flow=null",
      [write](CommandContext& context) {
        const Zone zone = context.options().zone();
        // --at is parsed before the assignments and before the plug-in is loaded, so a bad time is
        // reported first.
        const std::int32_t at = ParsePluginTime(write->at, zone, "--at");
        std::vector<TagAddress> addresses;
        std::vector<Value> values;
        // Each assignment is cut into a tag address and value text. With --text, ParseWriteValue
        // is told to keep every value as text.
        for (const std::string& text : write->assignments) {
          auto [address, value_text] = ParseAssignment(text);
          addresses.push_back(std::move(address));
          values.push_back(ParseWriteValue(value_text, write->text));
        }

        Session session(context.plugin(), write->data_source);
        session.RequireConfiguration();
        // Write access is asked per tag before writing. AddWriteRows then uses it to mark each
        // tag's row as written or skipped.
        const std::vector<std::uint32_t> access = session.WriteAccess(addresses);
        session.WriteHistory(addresses, at, values);
        Table table{{"Time", "Node", "Tag", "Value", "Result"}, {}};
        // Programs get the offset with the time, as history gives it them.
        const std::string time = context.options().format() == Format::kJson
                                     ? FormatTimeWithOffset(at, zone)
                                     : FormatTime(at, zone);
        // AddWriteRows fills one row per assignment and returns whether any tag took its value.
        const bool written =
            AddWriteRows(table, time, addresses, values, access, WriteKind::kHistory);
        WriteTable(context.out(), table, context.options().format(),
                   context.options().csv_controls());
        if (!written) context.err() << "Nothing was written: no tag given takes a value.\n";
        // Exit status 1 only when no tag was written. Partly written rows still count as success.
        return written ? kExitOk : kExitFailure;
      });
  AddDataSourceArgument(command, write->data_source);
  command
      ->add_option("--at", write->at,
                   "Time of the row: '2024-03-02 00:00:00' (local, or UTC with --utc or a final "
                   "Z) or seconds since 1970")
      ->required();
  // A plain flag: absent means false, so numbers and "null" are parsed as such by default.
  command->add_flag("--text", write->text, "Write every value as text, also numbers and null");
  command
      ->add_option("ASSIGNMENT", write->assignments,
                   "NODE/TAG=VALUE; cut at the first \"=\" (\"\\=\" for one in a tag name)")
      ->required();
}

}  // namespace orsel_cli
