/*
 * Reads and writes the BatchNode, BatchDataView and DiscreteNode elements through one table,
 * kElementKinds, whose entries tie each attribute name to a record field by member pointer.
 * ForEachKind walks the table in ElementKinds order, so ReadDefinitions and WriteDefinitions
 * handle all three kinds with the same generic Read, Write and UnknownAttributeMessages. The
 * table's entries must follow the type order of ElementKinds, because TupleOf builds the table's
 * tuple type from it. ForEachDefinition wraps each element on its own, so one bad element is
 * logged and the rest are still read.
 */
#include "config/node_definitions.h"

#include <fmt/format.h>
#include <tinyxml2.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <string_view>

#include "common/nearest_name.h"
#include "platform/lenient_text.h"

namespace dalvex {
namespace {

// An attribute and the record field it fills: a text, or a whole number read leniently.
template <typename Record>
struct Attribute {
  // The exact, case-sensitive name in the file, used both for lookup and when writing.
  const char* name;
  // Each entry sets exactly one of text and number. Read and Write take text when it is set and
  // number otherwise; NumSyntheticBatchTags passes nullptr for text.
  std::string Record::*text = nullptr;
  std::int32_t Record::*number = nullptr;
};

// How a file holds the definitions of one kind.
template <typename Record>
struct ElementKind {
  const char* name;
  // Written before the kind's elements.
  const char* comment;
  // In record order, which is the order they are written in.
  std::vector<Attribute<Record>> attributes;
  // Written when there is no definition of the kind, to show the element's shape; its view is
  // empty, so it defines no node.
  Record sample;
};

// One entry per kind of ElementKinds, in its order.
const ElementKinds::TupleOf<ElementKind> kElementKinds{
    {"BatchNode",
     " Optional: Batch Node with explicit column names and optional settings for filter: ",
     {{"ViewName", &BatchNodeDefinition::view_name},
      {"BatchIDColumn", &BatchNodeDefinition::batch_id_column},
      {"StartTimeColumn", &BatchNodeDefinition::start_time_column},
      {"StopTimeColumn", &BatchNodeDefinition::stop_time_column},
      {"FilterColumn", &BatchNodeDefinition::filter_column},
      {"FilterValues", &BatchNodeDefinition::filter_values}},
     {"", "ColumnName", "ColumnName", "ColumnName", "ColumnName",
      "FilterValue_1|FilterValue_2|FilterValue_3"}},
    {"BatchDataView",
     " Optional: Batch Data View settings: ",
     {{"ViewName", &BatchDataViewDefinition::view_name},
      {"BatchIDColumn", &BatchDataViewDefinition::batch_id_column},
      {"TagNameColumn", &BatchDataViewDefinition::tag_name_column},
      {"ValueColumn", &BatchDataViewDefinition::value_column},
      {"FilterColumns", &BatchDataViewDefinition::filter_columns},
      {"TimeColumn", &BatchDataViewDefinition::time_column},
      {"NumSyntheticBatchTags", nullptr, &BatchDataViewDefinition::num_synthetic_batch_tags}},
     {"", "ColumnName", "ColumnName", "ColumnName", "ColumnName_1|ColumnName_2|ColumnName_3",
      "ColumnName", 0}},
    {"DiscreteNode",
     " Optional: Discrete node settings: ",
     {{"NodeName", &DiscreteNodeDefinition::node_name},
      {"ViewName", &DiscreteNodeDefinition::view_name},
      {"TagLookupView", &DiscreteNodeDefinition::tag_lookup_view},
      {"BatchIDField", &DiscreteNodeDefinition::batch_id_field},
      {"TimeField", &DiscreteNodeDefinition::time_field},
      {"TagNameField", &DiscreteNodeDefinition::tag_name_field},
      {"ValueField", &DiscreteNodeDefinition::value_field}},
     {"", "", "", "ColumnName", "ColumnName", "ColumnName", "ColumnName"}},
};

// Calls `visit` with the entry of every kind, in table order.
template <typename Visit>
void ForEachKind(Visit&& visit) {
  // The comma fold calls visit once per entry, left to right. visit is instantiated for each
  // record type, which is why callers pass generic lambdas.
  std::apply([&](const auto&... kind) { (visit(kind), ...); }, kElementKinds);
}

// The first attribute of that exact name, without surrounding white space; "" when missing.
std::string TrimmedAttribute(const tinyxml2::XMLElement& element, const char* name) {
  const char* value = element.Attribute(name);
  return value != nullptr ? std::string(TrimWhiteSpace(value)) : std::string();
}

template <typename Record>
Record Read(const ElementKind<Record>& kind, const tinyxml2::XMLElement& element) {
  // Every field listed in the table is overwritten, with "" when its attribute is missing, so only
  // fields absent from the table keep their defaults.
  Record record;
  for (const Attribute<Record>& attribute : kind.attributes) {
    std::string value = TrimmedAttribute(element, attribute.name);
    if (attribute.text != nullptr) {
      record.*attribute.text = std::move(value);
    } else {
      // For example, NumSyntheticBatchTags=" 3 " is trimmed to "3" before it is parsed.
      record.*attribute.number = ParseLenientInt32(value);
    }
  }
  return record;
}

template <typename Record>
tinyxml2::XMLElement* Write(const ElementKind<Record>& kind, const Record& record,
                            tinyxml2::XMLDocument& document) {
  // NewElement leaves the element owned by the document but unlinked; WriteDefinitions inserts it
  // with InsertEndChild.
  tinyxml2::XMLElement* element = document.NewElement(kind.name);
  for (const Attribute<Record>& attribute : kind.attributes) {
    // Every attribute is written, empty ones included, in table order. A number goes through
    // std::to_string, so the BatchDataView sample writes NumSyntheticBatchTags="0".
    const std::string value = attribute.text != nullptr ? record.*attribute.text
                                                        : std::to_string(record.*attribute.number);
    element->SetAttribute(attribute.name, value.c_str());
  }
  return element;
}

template <typename Record>
std::vector<std::string> UnknownAttributeMessages(const ElementKind<Record>& kind,
                                                  const tinyxml2::XMLElement& element) {
  // These views point into the table's string literals, which live for the whole program.
  std::vector<std::string_view> known;
  for (const Attribute<Record>& attribute : kind.attributes) known.push_back(attribute.name);
  std::vector<std::string> messages;
  for (const tinyxml2::XMLAttribute* attribute = element.FirstAttribute(); attribute != nullptr;
       attribute = attribute->Next()) {
    const std::string_view name = attribute->Name();
    // The comparison is exact, so "viewname" counts as unknown. It gets a suggestion only if
    // NearestName finds a known name close to it.
    if (std::find(known.begin(), known.end(), name) != known.end()) continue;
    if (const std::optional<std::string_view> nearest = NearestName(name, known)) {
      messages.push_back(
          fmt::format("The attribute {} of {} is not known and is ignored; did you mean {}?", name,
                      kind.name, *nearest));
    } else {
      messages.push_back(
          fmt::format("The attribute {} of {} is not known and is ignored.", name, kind.name));
    }
  }
  return messages;
}

}  // namespace

void ReadDefinitions(const tinyxml2::XMLElement& settings, ILogger& log,
                     const UnknownAttributeWarning& warn, DefinitionLists& lists) {
  // Kinds form the outer loop, so every BatchNode element is appended before any BatchDataView
  // element, however the file interleaves them.
  ForEachKind([&](const auto& kind) {
    ForEachDefinition(settings, kind.name, log, [&](const tinyxml2::XMLElement& element) {
      // A misspelt attribute leaves its field empty, which the node then fails on far from here.
      for (std::string& message : UnknownAttributeMessages(kind, element))
        warn(element, std::move(message));
      // decltype of the unparenthesized member kind.sample is the plain Record type, which selects
      // the kind's own list in the tuple.
      auto& list = std::get<std::vector<decltype(kind.sample)>>(lists);
      // The warnings above are given before Read. If Read throws, nothing is appended for this
      // element, and ForEachDefinition logs it.
      list.push_back(Read(kind, element));
    });
  });
}

void WriteDefinitions(const DefinitionLists& lists, tinyxml2::XMLElement& settings,
                      tinyxml2::XMLDocument& document) {
  ForEachKind([&](const auto& kind) {
    // The comment is generated anew on every write, since Save rewrites the whole file.
    settings.InsertEndChild(document.NewComment(kind.comment));
    const auto& list = std::get<std::vector<decltype(kind.sample)>>(lists);
    // Read back, the sample becomes a record with an empty view in the list. The next write then
    // writes that record instead, with the same attributes.
    if (list.empty()) settings.InsertEndChild(Write(kind, kind.sample, document));
    for (const auto& record : list) settings.InsertEndChild(Write(kind, record, document));
  });
}

void ForEachDefinition(const tinyxml2::XMLElement& settings, const char* name, ILogger& log,
                       const std::function<void(const tinyxml2::XMLElement&)>& read_one) {
  // Only direct children with exactly this name are found; elements nested deeper are ignored.
  for (const tinyxml2::XMLElement* element = settings.FirstChildElement(name); element != nullptr;
       element = element->NextSiblingElement(name)) {
    try {
      read_one(*element);
    } catch (const std::exception& error) {
      // The printer serializes the element and its children again, so the warning shows the parsed
      // element rather than its source text.
      tinyxml2::XMLPrinter printer;
      element->Accept(&printer);
      // The context is always "Configuration::Configuration", whichever caller reads.
      log.Log(kLogWarning,
              fmt::format("The element {} is invalid: {}", printer.CStr(), error.what()),
              "Configuration::Configuration", "");
    }
  }
}

}  // namespace dalvex
