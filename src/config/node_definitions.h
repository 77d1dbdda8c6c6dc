// Node definitions: the BatchNode, BatchDataView and DiscreteNode elements of a configuration
// file, each read into a record that the connection turns into nodes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "logging/ilogger.h"

namespace tinyxml2 {
class XMLDocument;
class XMLElement;
}  // namespace tinyxml2

namespace dalvex {

// One batch node, or one per filter value. A record with an empty view defines nothing.
struct BatchNodeDefinition {
  std::string view_name;
  std::string batch_id_column;
  std::string start_time_column;
  std::string stop_time_column;
  std::string filter_column;
  std::string filter_values;  // separated by "|"

  bool operator==(const BatchNodeDefinition&) const = default;
};

struct BatchDataViewDefinition {
  std::string view_name;
  std::string batch_id_column;
  std::string tag_name_column;
  std::string value_column;
  std::string filter_columns;  // separated by "|"
  std::string time_column;     // needed when there are synthetic batch tags
  std::int32_t num_synthetic_batch_tags = 0;

  bool operator==(const BatchDataViewDefinition&) const = default;
};

struct DiscreteNodeDefinition {
  std::string node_name;  // empty: the node is named after the view
  std::string view_name;
  std::string tag_lookup_view;  // empty: the tag names come from the view
  std::string batch_id_field;
  std::string time_field;
  std::string tag_name_field;
  std::string value_field;

  bool operator==(const DiscreteNodeDefinition&) const = default;
};

// The records of the kinds of node that a file defines with elements, in the order in which
// the file's elements are read and written. Each kind's element (its name, its attributes, the
// sample a new file shows) is its entry in node_definitions.cc.
template <typename... Records>
struct ElementKindList {
  // One sequence of definitions per kind, each in document order.
  using Lists = std::tuple<std::vector<Records>...>;
  // A variant of `Others` and these kinds.
  template <typename... Others>
  using VariantWith = std::variant<Others..., Records...>;
  // One `Entry` per kind.
  template <template <typename> class Entry>
  using TupleOf = std::tuple<Entry<Records>...>;
};
using ElementKinds =
    ElementKindList<BatchNodeDefinition, BatchDataViewDefinition, DiscreteNodeDefinition>;

using DefinitionLists = ElementKinds::Lists;

// Called once for each attribute of a definition element that no definition of its kind has,
// with the message for it: "The attribute X of BatchNode is not known and is ignored; did you
// mean Y?" (the nearest known one, when it is close).
using UnknownAttributeWarning =
    std::function<void(const tinyxml2::XMLElement& element, std::string message)>;

// Appends every definition element that is a direct child of `settings` to the sequence of its
// kind: kind by kind in the order of ElementKinds, each kind's elements in document order.
// Reading never fails for missing or odd attributes: each is looked up by its exact name,
// stripped of surrounding white space, and reads as "" (or 0) when it is missing. An element
// that fails to be read all the same is skipped (ForEachDefinition).
void ReadDefinitions(const tinyxml2::XMLElement& settings, ILogger& log,
                     const UnknownAttributeWarning& warn, DefinitionLists& lists);

// Appends to `settings`, kind by kind, the kind's comment and then its definitions, or a sample
// that shows the shape of its element when there is none (its empty view defines no node when
// the file is read back). Every field is an attribute, in record order, empty ones included.
void WriteDefinitions(const DefinitionLists& lists, tinyxml2::XMLElement& settings,
                      tinyxml2::XMLDocument& document);

// Calls `read_one` for every direct child of `settings` named `name`, in document order. A
// standard exception from one element is logged as a Warning that shows the element, and the
// next element is read; any other exception passes on.
void ForEachDefinition(const tinyxml2::XMLElement& settings, const char* name, ILogger& log,
                       const std::function<void(const tinyxml2::XMLElement&)>& read_one);

}  // namespace dalvex
