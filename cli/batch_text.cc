/*
 * Turns the plug-in's two shapes of batch times into BatchPeriod values, and lays a list of them
 * out as a Table. ParseActiveBatch splits a NUL-separated entry and checks both times with
 * Seconds; Shown only makes the entry readable in its error messages. FromBatchTimes turns the
 * unknown-time marker into an empty optional. BatchTable then formats each known time in the
 * chosen zone, with offsets only for JSON.
 */
#include "batch_text.h"

#include <fmt/format.h>

#include <charconv>

#include "errors.h"

namespace orsel_cli {
namespace {

// Copies the entry with each NUL written as a backslash and a zero, so the error text shows where
// the separators sit instead of cutting the entry short.
std::string Shown(std::string_view entry) {
  std::string text;
  for (char c : entry) {
    if (c == '\0') {
      text += "\\0";
    } else {
      text += c;
    }
  }
  return text;
}

// Signed decimal digits and nothing else: no blank, no "+", no fraction.
std::optional<std::int64_t> Seconds(std::string_view text) {
  std::int64_t value = 0;
  // from_chars takes a leading minus but no plus or blank, and reports a value too large for int64
  // as an error; checking `end` also rejects trailing text, so "12s" and "+5" both give nullopt.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

BatchPeriod ParseActiveBatch(std::string_view entry) {
  const std::size_t first = entry.find('\0');
  // Without a first NUL, `second` stays npos, so the single check below rejects both a missing
  // first and a missing second separator.
  const std::size_t second = first == std::string_view::npos ? first : entry.find('\0', first + 1);
  // Exactly two NULs are required: a third one anywhere after the second fails, so a stray
  // separator cannot end up inside STOP.
  if (second == std::string_view::npos || entry.find('\0', second + 1) != std::string_view::npos) {
    throw Failure(fmt::format("entry \"{}\" is not NAME\\0START\\0STOP", Shown(entry)));
  }
  // For "B1\0" "10\0" "-1", first is 2 and second is 5, so START is the 2 characters from index 3
  // ("10") and STOP is everything from index 6 ("-1").
  const std::string_view start_text = entry.substr(first + 1, second - first - 1);
  const std::string_view stop_text = entry.substr(second + 1);
  const std::optional<std::int64_t> start = Seconds(start_text);
  const std::optional<std::int64_t> stop = Seconds(stop_text);
  if (!start || !stop) {
    // Names START when it fails and STOP otherwise; when both fail, only START is reported.
    throw Failure(fmt::format("entry \"{}\": {} \"{}\" is not a whole number of seconds",
                              Shown(entry), start ? "STOP" : "START",
                              start ? stop_text : start_text));
  }
  // Only a STOP of exactly -1 becomes an empty stop (a running batch); any other negative value is
  // kept as it is.
  return {std::string(entry.substr(0, first)), start,
          *stop == -1 ? std::nullopt : std::optional(*stop)};
}

BatchPeriod FromBatchTimes(std::string name, std::uint32_t start, std::uint32_t stop) {
  // Only the exact marker is treated as unknown; every other uint32 value widens to int64 without
  // loss.
  const auto known = [](std::uint32_t time) {
    return time == kUnknownBatchTime ? std::nullopt : std::optional<std::int64_t>(time);
  };
  return {std::move(name), known(start), known(stop)};
}

Table BatchTable(const std::vector<BatchPeriod>& batches, Zone zone, Format format) {
  Table table{{"Batch", "Start", "Stop"}, {}};
  const auto time = [zone, format](const std::optional<std::int64_t>& seconds) -> Cell {
    if (!seconds) return std::monostate{};
    return format == Format::kJson ? FormatTimeWithOffset(*seconds, zone)
                                   : FormatTime(*seconds, zone);
  };
  for (const BatchPeriod& batch : batches) {
    Cell stop = time(batch.stop);
    // Applies only to aligned output with a known start, so a batch with neither time keeps a null
    // stop even there.
    if (format == Format::kTable && batch.start && !batch.stop) stop = std::string("running");
    table.rows.push_back({batch.name, time(batch.start), std::move(stop)});
  }
  return table;
}

}  // namespace orsel_cli
