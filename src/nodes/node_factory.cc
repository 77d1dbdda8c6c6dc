/*
 * MakeNode hands the source's definition variant to std::visit with a Build that holds the
 * caller's connection and the source's name; the overload chosen by the definition's alternative
 * constructs that kind's node class. The static_assert below checks at compile time that Build
 * accepts every alternative of NodeDefinition, so adding an alternative without its overload fails
 * the build.
 */
#include "nodes/node_factory.h"

#include <type_traits>
#include <variant>

#include "nodes/batch_data_view_node.h"
#include "nodes/batch_node.h"
#include "nodes/direct_mode_continuous_node.h"
#include "nodes/discrete_node.h"
#include "nodes/lookup_table_continuous_node.h"

namespace dalvex {
namespace {

// One line per alternative of NodeDefinition: the class its nodes are.
struct Build {
  Connection& connection;
  // Both members are references to the caller's objects; Build lives only for the one std::visit
  // call in MakeNode.
  const std::string& name;

  std::unique_ptr<Node> operator()(const LookupTableNodeDefinition&) const {
    // The definition itself is unused; the node gets only the connection and the source's name.
    return std::make_unique<LookupTableContinuousNode>(connection, name);
  }
  std::unique_ptr<Node> operator()(const DiscreteNodeDefinition& definition) const {
    return std::make_unique<DiscreteNode>(connection, definition);
  }
  // The record holds this node's one filter value (NodeSource).
  std::unique_ptr<Node> operator()(const BatchNodeDefinition& definition) const {
    return std::make_unique<BatchNode>(connection, name, definition.view_name,
                                       definition.batch_id_column, definition.start_time_column,
                                       definition.stop_time_column, definition.filter_column,
                                       definition.filter_values);
  }
  std::unique_ptr<Node> operator()(const BatchDataViewDefinition& definition) const {
    return std::make_unique<BatchDataViewNode>(connection, definition);
  }
  std::unique_ptr<Node> operator()(const DirectModeNodeDefinition& definition) const {
    return std::make_unique<DirectModeContinuousNode>(connection, name, definition.table);
  }
};

template <typename... Definitions>
constexpr bool BuildsEveryKind(std::type_identity<std::variant<Definitions...>>) {
  // A fold over && of is_invocable_r_v, one term per alternative. std::type_identity passes the
  // variant type as a value, so that its alternatives can be deduced as a pack.
  return (std::is_invocable_r_v<std::unique_ptr<Node>, const Build&, const Definitions&> && ...);
}
static_assert(BuildsEveryKind(std::type_identity<NodeDefinition>{}),
              "every kind of NodeDefinition needs its line in Build");

}  // namespace

std::unique_ptr<Node> MakeNode(Connection& connection, const NodeSource& source) {
  return std::visit(Build{connection, source.name}, source.definition);
}

}  // namespace dalvex
