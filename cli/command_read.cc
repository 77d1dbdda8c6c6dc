// current DS TAG..., history DS --from T --step S --count N TAG...: reading values.
#include <fmt/format.h>

#include <limits>

#include "commands.h"
#include "session.h"

namespace orsel_cli {
namespace {

Cell ToCell(Value& value) {
  return std::visit([](auto& held) -> Cell { return std::move(held); }, value);
}

constexpr const char* kTagHelp =
    "Tags as NODE/TAG; \"\\/\" stands for a \"/\" in a node name, \"\\\\\" for a backslash";

}  // namespace

void AddReadCommands(CLI::App& app, CommandSet& commands) {
  struct CurrentArguments {
    std::string data_source;
    std::vector<std::string> tags;
  };
  auto current = std::make_shared<CurrentArguments>();
  CLI::App* current_command = commands.Add(
      app, "current", "Read the current value of each tag.",
      "orsel-cli current DemoPlant ODBCProcess/TK101.Level ODBCProcess/TK101.Temperature",
      [current](CommandContext& context) {
        const std::vector<TagAddress> addresses = ParseTagAddresses(current->tags);
        Session session(context.plugin(), current->data_source);
        session.RequireConfiguration();
        std::vector<Value> values = session.ReadCurrent(addresses);
        Table table{{"Node", "Tag", "Value"}, {}};
        for (std::size_t i = 0; i < addresses.size(); ++i) {
          table.rows.push_back({addresses[i].node, addresses[i].tag, ToCell(values[i])});
        }
        WriteTable(context.out(), table, context.options().format());
        return kExitOk;
      });
  AddDataSourceArgument(current_command, current->data_source);
  current_command->add_option("TAG", current->tags, kTagHelp)->required();

  struct HistoryArguments {
    std::string data_source;
    std::string from;
    std::string step;
    std::int64_t count = 0;
    std::vector<std::string> tags;
  };
  auto history = std::make_shared<HistoryArguments>();
  CLI::App* history_command = commands.Add(
      app, "history",
      "Read the value of each tag at COUNT times, STEP apart from FROM: the last value at or "
      "before each time.",
      "orsel-cli history DemoPlant --from '2024-03-01 06:00' --step 1m --count 60 "
      "ODBCProcess/TK101.Level",
      [history](CommandContext& context) {
        const Zone zone = context.options().zone();
        const std::int32_t from = ParsePluginTime(history->from, zone, "--from");
        const std::int32_t step = ParseStep(history->step, "--step");
        if (history->count < 1 || history->count > std::numeric_limits<std::uint32_t>::max())
          throw UsageError(fmt::format("--count {}: expected 1 or more", history->count));
        const auto count = static_cast<std::uint32_t>(history->count);
        // The last time point must be one the plug-in can be given as well.
        const std::int64_t last = from + static_cast<std::int64_t>(step) * (count - 1);
        if (last > std::numeric_limits<std::int32_t>::max())
          throw UsageError("--count: the last time would lie after 2038-01-19 03:14:07 UTC");
        const std::vector<TagAddress> addresses = ParseTagAddresses(history->tags);

        Session session(context.plugin(), history->data_source);
        session.RequireConfiguration();
        std::vector<std::vector<Value>> rows = session.ReadHistory(addresses, from, step, count);
        Table table{{"Time"}, {}};
        for (const TagAddress& address : addresses)
          table.columns.push_back(FormatTagAddress(address));
        for (std::uint32_t i = 0; i < count; ++i) {
          std::vector<Cell> row{FormatTime(from + static_cast<std::int64_t>(step) * i, zone)};
          for (std::size_t t = 0; t < addresses.size(); ++t) row.push_back(ToCell(rows[i][t]));
          table.rows.push_back(std::move(row));
        }
        WriteTable(context.out(), table, context.options().format());
        return kExitOk;
      });
  AddDataSourceArgument(history_command, history->data_source);
  history_command
      ->add_option("--from", history->from,
                   "First time: '2024-03-01 06:00:00' (local, or UTC with --utc or a final Z) "
                   "or seconds since 1970")
      ->required();
  history_command
      ->add_option("--step", history->step, "Time between samples: seconds, or e.g. 10s, 1m, 1h")
      ->required();
  history_command->add_option("--count", history->count, "Number of samples")->required();
  history_command->add_option("TAG", history->tags, kTagHelp)->required();
}

}  // namespace orsel_cli
