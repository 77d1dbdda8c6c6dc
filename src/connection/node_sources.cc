#include "connection/node_sources.h"

#include <fmt/format.h>

#include "config/configuration.h"
#include "connection/split_at_bars.h"

namespace dalvex {

std::vector<NodeSource> NodeSources(const Configuration& configuration) {
  std::vector<NodeSource> sources;
  if (!configuration.LookupTable().empty()) {
    sources.push_back(
        {.kind = NodeSource::Kind::kLookupTable, .name = "ODBCProcess", .check_duplicate = false});
  }
  for (const DiscreteNodeDefinition& definition : configuration.DiscreteNodes()) {
    if (definition.view_name.empty()) continue;
    sources.push_back(
        {.kind = NodeSource::Kind::kDiscrete,
         .name = definition.node_name.empty() ? definition.view_name : definition.node_name,
         .view = definition.view_name,
         .discrete = &definition});
  }
  for (std::string_view table : SplitAtBars(configuration.BatchTable())) {
    sources.push_back({.kind = NodeSource::Kind::kBatch,
                       .name = std::string(table),
                       .view = std::string(table),
                       .batch_id_column = configuration.BatchIdField(),
                       .start_time_column = configuration.StartTimeField(),
                       .stop_time_column = configuration.StopTimeField(),
                       .filter_column = configuration.BatchIdUnitField()});
  }
  for (const BatchNodeDefinition& definition : configuration.BatchNodes()) {
    if (definition.view_name.empty()) continue;
    const auto add = [&](std::string name, std::string_view filter_value) {
      sources.push_back({.kind = NodeSource::Kind::kBatch,
                         .name = std::move(name),
                         .view = definition.view_name,
                         .batch_id_column = definition.batch_id_column,
                         .start_time_column = definition.start_time_column,
                         .stop_time_column = definition.stop_time_column,
                         .filter_column = definition.filter_column,
                         .filter_value = std::string(filter_value)});
    };
    if (definition.filter_values.empty()) {
      add(definition.view_name, "");
      continue;
    }
    for (std::string_view value : SplitAtBars(definition.filter_values)) {
      add(value.empty() ? definition.view_name : fmt::format("{}_{}", definition.view_name, value),
          value);
    }
  }
  for (const BatchDataViewDefinition& definition : configuration.BatchDataViews()) {
    if (definition.view_name.empty()) continue;
    sources.push_back({.kind = NodeSource::Kind::kBatchDataView,
                       .name = definition.view_name,
                       .view = definition.view_name,
                       .data_view = &definition});
  }
  for (std::string_view table : SplitAtBars(configuration.Tables())) {
    sources.push_back({.kind = NodeSource::Kind::kDirectMode,
                       .name = std::string(table),
                       .view = std::string(table)});
  }
  return sources;
}

}  // namespace dalvex
