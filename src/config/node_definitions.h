// Node definitions: the BatchNode, BatchDataView and DiscreteNode elements of a configuration
// file, each read into a record that the connection turns into nodes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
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

// Reading never fails for missing or odd attributes: each is looked up by its exact name,
// stripped of surrounding white space, and reads as "" (or 0) when it is missing.
BatchNodeDefinition ReadBatchNodeDefinition(const tinyxml2::XMLElement& element);
BatchDataViewDefinition ReadBatchDataViewDefinition(const tinyxml2::XMLElement& element);
DiscreteNodeDefinition ReadDiscreteNodeDefinition(const tinyxml2::XMLElement& element);

// A new element of `document`, not yet inserted, with every field as an attribute in record
// order, empty ones included.
tinyxml2::XMLElement* WriteBatchNodeDefinition(const BatchNodeDefinition& record,
                                               tinyxml2::XMLDocument& document);
tinyxml2::XMLElement* WriteBatchDataViewDefinition(const BatchDataViewDefinition& record,
                                                   tinyxml2::XMLDocument& document);
tinyxml2::XMLElement* WriteDiscreteNodeDefinition(const DiscreteNodeDefinition& record,
                                                  tinyxml2::XMLDocument& document);

// One message for each attribute of a BatchNode, BatchDataView or DiscreteNode element that no
// definition of its kind has, naming the nearest one when it is close: "The attribute X of
// BatchNode is not known and is ignored; did you mean Y?".
std::vector<std::string> UnknownAttributeMessages(const tinyxml2::XMLElement& element);

// Calls `read_one` for every direct child of `settings` named `name`, in document order. A
// standard exception from one element is logged as a Warning that shows the element, and the
// next element is read; any other exception passes on.
void ForEachDefinition(const tinyxml2::XMLElement& settings, const char* name, ILogger& log,
                       const std::function<void(const tinyxml2::XMLElement&)>& read_one);

}  // namespace dalvex
