/*
 * Checks the tags of a discrete-data read and lays out the series that the read hands back as a
 * table. CheckDiscreteTags runs before the read: it rejects a tag that the shell stripped of
 * "$BatchAge" and any mix of nodes. DiscreteTable runs after it: it requires series of equal
 * length and writes one row per point, one column per tag, with a leading "#" point number unless
 * a batch-age tag is among the columns.
 */
#include "discrete_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string>

#include "errors.h"

namespace orsel_cli {
namespace {

constexpr std::array<std::string_view, 4> kAgeUnits = {"(s)", "(m)", "(h)", "(d)"};
constexpr std::string_view kAgePrefix = "$BatchAge";

// True only for the exact texts "(s)", "(m)", "(h)" and "(d)".
bool IsAgeUnit(std::string_view text) {
  return std::find(kAgeUnits.begin(), kAgeUnits.end(), text) != kAgeUnits.end();
}

}  // namespace

// "$BatchAge(h)" qualifies; "$BatchAge" alone leaves "" after the prefix and "$BatchAge(x)" leaves
// "(x)", so neither does.
bool IsBatchAgeTag(std::string_view tag) {
  return tag.starts_with(kAgePrefix) && IsAgeUnit(tag.substr(kAgePrefix.size()));
}

void CheckDiscreteTags(const std::vector<TagAddress>& addresses) {
  for (const TagAddress& address : addresses) {
    // "LabSamples/$BatchAge(h)" in double quotes reaches us as "LabSamples/(h)".
    if (IsAgeUnit(address.tag)) {
      throw UsageError(fmt::format(
          "tag \"{}\": the shell replaced \"$BatchAge\" with nothing; quote the tag in single "
          "quotes: '{}'",
          FormatTagAddress(address),
          FormatTagAddress({address.node, std::string(kAgePrefix) + address.tag})));
    }
    // Every address is compared with the first, so the error names the first tag and the first of
    // another node; an empty list never reaches front() because the loop body does not run.
    if (address.node != addresses.front().node) {
      throw UsageError(fmt::format(
          "tags \"{}\" and \"{}\" are of different nodes: each discrete node has time points of "
          "its own, so read one node at a time",
          FormatTagAddress(addresses.front()), FormatTagAddress(address)));
    }
  }
}

Table DiscreteTable(const std::vector<TagAddress>& addresses,
                    std::vector<std::vector<Value>> series) {
  for (std::size_t i = 1; i < series.size(); ++i) {
    if (series[i].size() != series[0].size()) {
      throw Failure(fmt::format(
          "orsel2_connectionReadDiscreteData handed out series of different lengths for tags of "
          "one node: {} has {} points, {} has {}",
          FormatTagAddress(addresses[0]), series[0].size(), FormatTagAddress(addresses[i]),
          series[i].size()));
    }
  }
  // A batch-age column already tells the points apart, so the "#" column is added only when no tag
  // is one.
  const bool numbered = std::none_of(addresses.begin(), addresses.end(),
                                     [](const TagAddress& a) { return IsBatchAgeTag(a.tag); });
  Table table;
  if (numbered) table.columns.emplace_back("#");
  for (const TagAddress& address : addresses) table.columns.push_back(FormatTagAddress(address));
  // With no series the table has only its column headers.
  const std::size_t points = series.empty() ? 0 : series[0].size();
  for (std::size_t p = 0; p < points; ++p) {
    std::vector<Cell>& row = table.rows.emplace_back();
    if (numbered) row.emplace_back(static_cast<std::int64_t>(p + 1));
    // The series are taken by value, so each value is moved into its cell without touching the
    // caller's vectors.
    for (std::vector<Value>& values : series)
      row.push_back(std::visit([](auto& held) -> Cell { return std::move(held); }, values[p]));
  }
  return table;
}

}  // namespace orsel_cli
