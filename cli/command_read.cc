// current DS TAG..., history DS --from T --step S (--count N | --to T) [--plot FILE] TAG...:
// reading values.
#include <fmt/format.h>

#include <ctime>
#include <filesystem>
#include <limits>
#include <optional>

#include "commands.h"
#include "partial_read.h"
#include "plot.h"
#include "progress.h"
#include "session.h"

namespace orsel_cli {
namespace {

// Moves the held alternative out of the variant into a Cell. Each value is converted once, because
// the source is left moved-from.
Cell ToCell(Value& value) {
  return std::visit([](auto& held) -> Cell { return std::move(held); }, value);
}

// The Option pointers record whether --to, --count and --plot were given. A zero count or an empty
// string cannot tell "absent" from "given empty".
struct HistoryArguments {
  std::string data_source;
  std::string from;
  std::string to;
  std::string step;
  std::int64_t count = 0;
  std::string plot;
  std::vector<std::string> tags;
  CLI::Option* to_option = nullptr;
  CLI::Option* count_option = nullptr;
  CLI::Option* plot_option = nullptr;
};

// What --count, --to or both say about the number of samples.
std::uint32_t SampleCount(const HistoryArguments& arguments, std::int32_t from,
                          std::optional<std::int32_t> to, std::int32_t step) {
  // `kMost` is 4294967295. `count` is read into a 64-bit field so that larger values can be caught
  // before the cast to 32 bits.
  constexpr std::int64_t kMost = std::numeric_limits<std::uint32_t>::max();
  const bool has_count = arguments.count_option->count() > 0;
  if (has_count && arguments.count < 1)
    throw UsageError(fmt::format("--count {}: expected 1 or more", arguments.count));
  if (has_count && arguments.count > kMost) {
    throw UsageError(fmt::format(
        "--count {}: at most {}, the most samples the plug-in takes in one read (or give --to)",
        arguments.count, kMost));
  }
  // Without --to, --count is the only source of the sample count.
  if (!to) {
    if (!has_count) throw UsageError("give --count or --to: how many samples, or the last time");
    return static_cast<std::uint32_t>(arguments.count);
  }
  if (*to < from) {
    throw UsageError(
        fmt::format("--to \"{}\" lies before --from \"{}\"", arguments.to, arguments.from));
  }
  // With step 0 every sample has the same time. The division below would then be by zero.
  if (step == 0) {
    throw UsageError(
        fmt::format("--to \"{}\": with --step 0 every sample lies at --from; give --count instead",
                    arguments.to));
  }
  // For example, --from 06:00, --to 07:00 and --step 60 give 3600 / 60 + 1 = 61 samples, both ends
  // included. A partial last step is dropped: --to 06:00:59 gives 59 / 60 + 1 = 1. The 64-bit
  // subtraction keeps `to - from` from overflowing.
  const std::int64_t samples = (static_cast<std::int64_t>(*to) - from) / step + 1;
  // When both options are given they must name the same count, or the command is refused rather
  // than one silently winning.
  if (has_count && arguments.count != samples) {
    throw UsageError(fmt::format(
        "--count {} and --to \"{}\" disagree: from --from \"{}\" up to --to at --step {} s there "
        "are {} samples; give one of the two",
        arguments.count, arguments.to, arguments.from, step, samples));
  }
  return static_cast<std::uint32_t>(samples);
}

// The format of the --plot file, and a folder to write it in, before anything is read.
PlotFormat CheckPlotFile(const std::string& path) {
  const PlotFormat format = PlotFormatOf(path);
  // A bare file name has an empty parent and is written in the current folder without a check.
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  // The error_code overload makes an unreadable folder count as missing instead of throwing a
  // filesystem exception.
  std::error_code error;
  if (!folder.empty() && !std::filesystem::is_directory(folder, error)) {
    throw UsageError(fmt::format("--plot \"{}\": there is no folder {}", path, folder.string()));
  }
  return format;
}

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
        // Values are sized to the address list up front, so each part of the read can fill its own
        // indices in any order. Tags of a failed part keep a default Value.
        std::vector<Value> values(addresses.size());
        std::vector<FailedTags> failed;
        RunWithProgress(
            context.err(), IsTerminalError(context.err()),
            fmt::format("reading {} tags", addresses.size()), [&] {
              // ReadInParts passes lists of indices into `addresses` and returns the tags that
              // failed. `part[k]` belongs to `addresses[tags[k]]`.
              failed = ReadInParts(addresses, [&](const std::vector<std::size_t>& tags) {
                std::vector<Value> part = session.ReadCurrent(Pick(addresses, tags));
                for (std::size_t k = 0; k < tags.size(); ++k) values[tags[k]] = std::move(part[k]);
              });
            });
        // One row per tag, in the order the tags were given.
        Table table{{"Node", "Tag", "Value"}, {}};
        for (std::size_t i = 0; i < addresses.size(); ++i) {
          table.rows.push_back({addresses[i].node, addresses[i].tag, ToCell(values[i])});
        }
        return WriteReadResult(context, table, addresses, failed, session.files().log);
      });
  AddDataSourceArgument(current_command, current->data_source);
  current_command->add_option("TAG", current->tags, kTagArgumentHelp)->required();

  auto history = std::make_shared<HistoryArguments>();
  CLI::App* history_command = commands.Add(
      app, "history",
      "Read the value of each tag at COUNT times, STEP apart from FROM (or from FROM up to and "
      "including TO): the last value at or before each time. With --plot, draw them instead.",
      "orsel-cli history DemoPlant --from '2024-03-01 06:00' --step 1m --count 60 "
      "ODBCProcess/TK101.Level",
      [history](CommandContext& context) {
        const Zone zone = context.options().zone();
        // One "now" for both ends, so that --from -1h --to now is exactly an hour.
        const std::int64_t now = std::time(nullptr);
        const std::int32_t from = ParsePluginTime(history->from, zone, "--from", now);
        const std::int32_t step = ParseStep(history->step, "--step");
        // --to is parsed only when given, with the same `now` as --from.
        const std::optional<std::int32_t> to =
            history->to_option->count() == 0
                ? std::nullopt
                : std::optional(ParsePluginTime(history->to, zone, "--to", now));
        const std::uint32_t count = SampleCount(*history, from, to, step);
        // The last time point must be one the plug-in can be given as well.
        const std::int64_t last = from + static_cast<std::int64_t>(step) * (count - 1);
        if (last > std::numeric_limits<std::int32_t>::max())
          throw UsageError("--count: the last time would lie after 2038-01-19 03:14:07 UTC");
        // Tags and the plot path are checked here, still before the Session loads the plug-in.
        const std::vector<TagAddress> addresses = ParseTagAddresses(history->tags);
        const bool plot = history->plot_option->count() > 0;
        // `kPng` is only a filler when no plot is asked for. Checking the file first means a bad
        // --plot path fails before the possibly long read.
        const PlotFormat plot_format = plot ? CheckPlotFile(history->plot) : PlotFormat::kPng;

        Session session(context.plugin(), history->data_source);
        session.RequireConfiguration();
        // A count × tags grid, so each part writes its own columns.
        std::vector<std::vector<Value>> rows(count, std::vector<Value>(addresses.size()));
        std::vector<FailedTags> failed;
        RunWithProgress(context.err(), IsTerminalError(context.err()),
                        fmt::format("reading {} samples of {} tags", count, addresses.size()), [&] {
                          failed =
                              ReadInParts(addresses, [&](const std::vector<std::size_t>& tags) {
                                std::vector<std::vector<Value>> part =
                                    session.ReadHistory(Pick(addresses, tags), from, step, count);
                                // `part[i][k]` is sample i of tag `tags[k]`, copied into column
                                // `tags[k]` of row i.
                                for (std::uint32_t i = 0; i < count; ++i)
                                  for (std::size_t k = 0; k < tags.size(); ++k)
                                    rows[i][tags[k]] = std::move(part[i][k]);
                              });
                        });

        std::vector<std::string> names;
        for (const TagAddress& address : addresses) names.push_back(FormatTagAddress(address));
        if (plot) {
          // The title states the step and both end times in the chosen zone, using `last` as
          // computed above.
          PlotData data{fmt::format("{}: every {} s from {} to {}", history->data_source, step,
                                    FormatTime(from, zone), FormatTime(last, zone)),
                        from, step, std::move(names), std::move(rows)};
          // WritePlot returns the names of tags whose values were text, which the plot leaves out.
          const std::vector<std::string> with_text =
              WritePlot(history->plot, plot_format, data, zone);
          if (!with_text.empty()) {
            context.err() << fmt::format("orsel-cli: text values are not drawn (tags: {})\n",
                                         fmt::join(with_text, ", "));
          }
          context.out() << fmt::format("Plot of {} tags at {} times written to {} ({}x{})\n",
                                       data.names.size(), count, history->plot, kPlotWidth,
                                       kPlotHeight);
          // The plot is written even when some tags failed. The exit status then reports the
          // failure after the failed tags are listed.
          if (failed.empty()) return kExitOk;
          PrintFailedTags(context.err(), addresses, failed, session.files().log);
          return kExitFailure;
        }
        const Format format = context.options().format();
        Table table{{"Time"}, {}};
        table.columns.insert(table.columns.end(), names.begin(), names.end());
        for (std::uint32_t i = 0; i < count; ++i) {
          // Each row's time is recomputed from `from` and `step` in 64 bits. The last one was
          // already checked to fit.
          const std::int64_t time = from + static_cast<std::int64_t>(step) * i;
          // Programs get the offset with the time; people get the time as they typed it.
          std::vector<Cell> row{format == Format::kJson ? FormatTimeWithOffset(time, zone)
                                                        : FormatTime(time, zone)};
          // Cells follow the column order of `names`, which is the order of `addresses`.
          for (std::size_t t = 0; t < addresses.size(); ++t) row.push_back(ToCell(rows[i][t]));
          table.rows.push_back(std::move(row));
        }
        return WriteReadResult(context, table, addresses, failed, session.files().log);
      });
  AddDataSourceArgument(history_command, history->data_source);
  history_command->add_option("--from", history->from, std::string("First time: ") + kTimeForms)
      ->required();
  // The returned Option pointers are kept, because SampleCount and the action test their `count()`
  // to know what was given.
  history->to_option = history_command->add_option(
      "--to", history->to,
      "Last time, instead of --count: the samples from --from up to and including it");
  history_command
      ->add_option("--step", history->step, "Time between samples: seconds, or e.g. 10s, 1m, 1h")
      ->required();
  history->count_option = history_command->add_option(
      "--count", history->count,
      fmt::format("Number of samples, 1 to {}", std::numeric_limits<std::uint32_t>::max()));
  history->plot_option = history_command->add_option(
      "--plot", history->plot,
      fmt::format("Draw the values into FILE.png or FILE.svg ({}x{}) instead of writing them",
                  kPlotWidth, kPlotHeight));
  history_command->add_option("TAG", history->tags, kTagArgumentHelp)->required();
}

}  // namespace orsel_cli
