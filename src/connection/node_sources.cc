/*
 * Builds the ordered list of nodes a configuration asks for by walking each definition kind in a
 * fixed order and appending one NodeSource per node. Lists written with bars are split by
 * SplitAtBars, so pieces keep their blanks. Batch definitions expand into one source per filter
 * value, and each copied record holds only that value.
 */
#include "connection/node_sources.h"

#include <fmt/format.h>

#include "config/configuration.h"
#include "connection/split_at_bars.h"

namespace dalvex {

std::vector<NodeSource> NodeSources(const Configuration& configuration) {
  std::vector<NodeSource> sources;
  if (!configuration.LookupTable().empty()) {
    // check_duplicate false lets a later node of the same name pass without being refused on this
    // node's account.
    sources.push_back({.name = "ODBCProcess",
                       .definition = LookupTableNodeDefinition{},
                       .check_duplicate = false});
  }
  for (const DiscreteNodeDefinition& definition :
       configuration.Definitions<DiscreteNodeDefinition>()) {
    // A definition without a view yields no node and logs nothing.
    if (definition.view_name.empty()) continue;
    sources.push_back(
        {.name = definition.node_name.empty() ? definition.view_name : definition.node_name,
         .definition = definition});
  }
  for (std::string_view table : SplitAtBars(configuration.BatchTable())) {
    // Each piece gets a fresh record from the global legacy column settings, so every piece shares
    // the same column names.
    BatchNodeDefinition legacy;
    legacy.view_name = std::string(table);
    legacy.batch_id_column = configuration.BatchIdField();
    legacy.start_time_column = configuration.StartTimeField();
    legacy.stop_time_column = configuration.StopTimeField();
    legacy.filter_column = configuration.BatchIdUnitField();
    sources.push_back({.name = std::string(table), .definition = std::move(legacy)});
  }
  for (const BatchNodeDefinition& definition : configuration.Definitions<BatchNodeDefinition>()) {
    if (definition.view_name.empty()) continue;
    const auto add = [&](std::string name, std::string_view filter_value) {
      BatchNodeDefinition one = definition;
      one.filter_values = std::string(filter_value);
      sources.push_back({.name = std::move(name), .definition = std::move(one)});
    };
    // With no filter values there is one node, named by the view, with filter_values left empty.
    if (definition.filter_values.empty()) {
      add(definition.view_name, "");
      continue;
    }
    for (std::string_view value : SplitAtBars(definition.filter_values)) {
      // Example: view "Lots" with FilterValues "A||B" gives nodes Lots_A, Lots (for the empty
      // piece) and Lots_B, each record holding just its own piece.
      add(value.empty() ? definition.view_name : fmt::format("{}_{}", definition.view_name, value),
          value);
    }
  }
  for (const BatchDataViewDefinition& definition :
       configuration.Definitions<BatchDataViewDefinition>()) {
    if (definition.view_name.empty()) continue;
    sources.push_back({.name = definition.view_name, .definition = definition});
  }
  // Every column of each such table becomes a tag later; here only the table name is recorded.
  for (std::string_view table : SplitAtBars(configuration.Tables())) {
    sources.push_back({.name = std::string(table),
                       .definition = DirectModeNodeDefinition{.table = std::string(table)}});
  }
  return sources;
}

}  // namespace dalvex
