// batches DS NODE --from T --to T, batch-times DS NODE BATCH, batch DS BATCH TAG...,
// write-batch DS BATCH TAG=VALUE...: the batches of a batch node and their values.
#include <fmt/format.h>

#include <ctime>

#include "commands.h"
#include "session.h"
#include "write_report.h"

namespace orsel_cli {
namespace {

// The arguments live behind a shared_ptr because CLI11 binds the options to its fields; the
// callback captures the same pointer, so the storage outlives this function and holds the parsed
// values when the command runs.
void AddBatchesCommand(CLI::App& app, CommandSet& commands) {
  struct Arguments {
    std::string data_source;
    std::string node;
    std::string from;
    std::string to;
  };
  auto arguments = std::make_shared<Arguments>();
  CLI::App* command = commands.Add(
      app, "batches",
      "List the batches of a batch node that were active at some time from FROM to TO: started "
      "by TO and not stopped before FROM. A running batch has no stop.",
      "orsel-cli batches DemoPlant Batches --from 2024-03-01 --to '2024-03-01 23:59:59'",
      [arguments](CommandContext& context) {
        const Zone zone = context.options().zone();
        // One "now" for both ends, so that --from -1d --to now is exactly a day.
        const std::int64_t now = std::time(nullptr);
        const std::int32_t from = ParsePluginTime(arguments->from, zone, "--from", now);
        const std::int32_t to = ParsePluginTime(arguments->to, zone, "--to", now);
        // Equal ends are allowed, so a single instant is a valid period; the check comes before
        // the Session is built, so a reversed range fails as a usage error without opening the
        // data source.
        if (to < from) {
          throw UsageError(
              fmt::format("--to \"{}\" lies before --from \"{}\"", arguments->to, arguments->from));
        }
        Session session(context.plugin(), arguments->data_source);
        session.RequireConfiguration();
        // FindNode resolves the name first, then ActiveBatches receives the 32-bit bounds parsed
        // above.
        const std::vector<BatchPeriod> batches =
            session.ActiveBatches(session.FindNode(arguments->node), from, to);
        const Format format = context.options().format();
        // The same format picks both BatchTable's time style and the writer, so JSON gets offsets
        // and aligned output gets "running".
        WriteTable(context.out(), BatchTable(batches, zone, format), format,
                   context.options().csv_controls());
        return kExitOk;
      });
  AddDataSourceArgument(command, arguments->data_source);
  command->add_option("NODE", arguments->node, "Batch node, as `nodes` shows it")->required();
  command->add_option("--from", arguments->from, std::string("Start of the period: ") + kTimeForms)
      ->required();
  command->add_option("--to", arguments->to, std::string("End of the period: ") + kTimeForms)
      ->required();
}

void AddBatchTimesCommand(CLI::App& app, CommandSet& commands) {
  struct Arguments {
    std::string data_source;
    std::string node;
    std::string batch;
  };
  auto arguments = std::make_shared<Arguments>();
  CLI::App* command = commands.Add(
      app, "batch-times",
      "Show when one batch of a batch node started and stopped; a running batch has no stop. "
      "Fails when the node does not know the batch.",
      "orsel-cli batch-times DemoPlant Batches B2403-05", [arguments](CommandContext& context) {
        Session session(context.plugin(), arguments->data_source);
        session.RequireConfiguration();
        const NodeInfo& node = session.FindNode(arguments->node);
        // The times are asked for as of the plug-in's current time.
        const BatchPeriod batch = session.BatchTimes(node, arguments->batch, PluginNow());
        // Both times empty is taken to mean that the node does not know the batch; a start without
        // a stop is a running batch and is shown.
        if (!batch.start && !batch.stop) {
          throw Failure(fmt::format(
              "node \"{}\" of data source {} has no batch \"{}\" (orsel-cli batches {} \"{}\" "
              "--from T --to T lists its batches)",
              node.name, session.files().name, arguments->batch, session.files().name, node.name));
        }
        const Format format = context.options().format();
        // A one-row list goes through the same BatchTable as `batches`, so a running batch reads
        // the same way in both commands.
        WriteTable(context.out(), BatchTable({batch}, context.options().zone(), format), format,
                   context.options().csv_controls());
        return kExitOk;
      });
  AddDataSourceArgument(command, arguments->data_source);
  command->add_option("NODE", arguments->node, "Batch node, as `nodes` shows it")->required();
  command->add_option("BATCH", arguments->batch, "Batch name, as `batches` shows it")->required();
}

void AddBatchReadCommand(CLI::App& app, CommandSet& commands) {
  struct Arguments {
    std::string data_source;
    std::string batch;
    std::string at;
    CLI::Option* at_option = nullptr;
    std::vector<std::string> tags;
  };
  auto arguments = std::make_shared<Arguments>();
  CLI::App* command = commands.Add(
      app, "batch", "Read the value of each tag in one batch.",
      "orsel-cli batch DemoPlant B2403-05 Batches/Product Batches/Recipe Batches/Quantity",
      [arguments](CommandContext& context) {
        const Zone zone = context.options().zone();
        // count() is zero only when --at was not given at all, so even an explicit empty --at goes
        // to ParsePluginTime rather than silently meaning now.
        const std::int32_t at = arguments->at_option->count() == 0
                                    ? PluginNow()
                                    : ParsePluginTime(arguments->at, zone, "--at");
        // Tag addresses are parsed before the Session is built, so a malformed tag fails before
        // the data source is opened.
        const std::vector<TagAddress> addresses = ParseTagAddresses(arguments->tags);
        Session session(context.plugin(), arguments->data_source);
        session.RequireConfiguration();
        // The loop below indexes `values` by the address index, so it relies on ReadBatch
        // returning one value per address, in the same order.
        std::vector<Value> values = session.ReadBatch(addresses, arguments->batch, at);
        // One row: the batch name first, then one column per tag, each headed by FormatTagAddress.
        Table table{{"Batch"}, {{arguments->batch}}};
        for (std::size_t i = 0; i < addresses.size(); ++i) {
          table.columns.push_back(FormatTagAddress(addresses[i]));
          // Moves whichever alternative the Value holds into a Cell; this compiles only while
          // every alternative of Value is also one of Cell.
          table.rows[0].push_back(
              std::visit([](auto& held) -> Cell { return std::move(held); }, values[i]));
        }
        WriteTable(context.out(), table, context.options().format(),
                   context.options().csv_controls());
        return kExitOk;
      });
  AddDataSourceArgument(command, arguments->data_source);
  command->add_option("BATCH", arguments->batch, "Batch name, as `batches` shows it")->required();
  // The option pointer is kept so that the callback can tell whether --at was given.
  arguments->at_option =
      command->add_option("--at", arguments->at,
                          std::string("The host's time of the read (default: now): ") + kTimeForms);
  command->add_option("TAG", arguments->tags, kTagArgumentHelp)->required();
}

void AddBatchWriteCommand(CLI::App& app, CommandSet& commands) {
  struct Arguments {
    std::string data_source;
    std::string batch;
    bool text = false;
    std::vector<std::string> assignments;
  };
  auto arguments = std::make_shared<Arguments>();
  CLI::App* command = commands.Add(
      app, "write-batch",
      "Write one row of values for a batch. A value is a float when it reads as a decimal "
      "number, null for \"null\", else text.",
      "orsel-cli write-batch DemoPlant B2403-21 Batches/Unit=R1 'Batches/Product=Resin A' "
      "Batches/Quantity=1825.5",
      [arguments](CommandContext& context) {
        std::vector<TagAddress> addresses;
        std::vector<Value> values;
        // Every assignment is split and parsed before the Session exists, so any parse error is
        // raised before WriteAccess or WriteBatch is called.
        for (const std::string& text : arguments->assignments) {
          auto [address, value_text] = ParseAssignment(text);
          addresses.push_back(std::move(address));
          values.push_back(ParseWriteValue(value_text, arguments->text));
        }
        Session session(context.plugin(), arguments->data_source);
        session.RequireConfiguration();
        // Access is read before the write and later handed to AddWriteRows, which decides each
        // row's result and whether anything counts as written.
        const std::vector<std::uint32_t> access = session.WriteAccess(addresses);
        // The write is stamped with the plug-in's current time; values line up with addresses
        // index by index.
        session.WriteBatch(addresses, arguments->batch, PluginNow(), values);
        Table table{{"Batch", "Node", "Tag", "Value", "Result"}, {}};
        const bool written =
            AddWriteRows(table, arguments->batch, addresses, values, access, WriteKind::kBatch);
        WriteTable(context.out(), table, context.options().format(),
                   context.options().csv_controls());
        if (!written) context.err() << "Nothing was written: no tag given takes a value.\n";
        // The table is printed either way; the exit status is a failure only when AddWriteRows
        // reports that no row was written.
        return written ? kExitOk : kExitFailure;
      });
  AddDataSourceArgument(command, arguments->data_source);
  command->add_option("BATCH", arguments->batch, "Batch name")->required();
  // The flag goes to ParseWriteValue for each value, so "null" and "12" are then written as text.
  command->add_flag("--text", arguments->text, "Write every value as text, also numbers and null");
  command
      ->add_option("ASSIGNMENT", arguments->assignments,
                   "NODE/TAG=VALUE; cut at the first \"=\" (\"\\=\" for one in a tag name)")
      ->required();
}

}  // namespace

void AddBatchCommands(CLI::App& app, CommandSet& commands) {
  AddBatchesCommand(app, commands);
  AddBatchTimesCommand(app, commands);
  AddBatchReadCommand(app, commands);
  AddBatchWriteCommand(app, commands);
}

}  // namespace orsel_cli
