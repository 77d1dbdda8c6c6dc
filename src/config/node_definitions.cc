#include "config/node_definitions.h"

#include <fmt/format.h>
#include <tinyxml2.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <span>

#include "common/nearest_name.h"
#include "platform/lenient_text.h"

namespace dalvex {
namespace {

constexpr const char* kNumSyntheticBatchTags = "NumSyntheticBatchTags";

// A text attribute and the record field it fills, in the order the element is written.
template <typename Record>
struct TextField {
  const char* attribute;
  std::string Record::*member;
};

constexpr TextField<BatchNodeDefinition> kBatchNodeFields[] = {
    {"ViewName", &BatchNodeDefinition::view_name},
    {"BatchIDColumn", &BatchNodeDefinition::batch_id_column},
    {"StartTimeColumn", &BatchNodeDefinition::start_time_column},
    {"StopTimeColumn", &BatchNodeDefinition::stop_time_column},
    {"FilterColumn", &BatchNodeDefinition::filter_column},
    {"FilterValues", &BatchNodeDefinition::filter_values},
};

// NumSyntheticBatchTags follows these.
constexpr TextField<BatchDataViewDefinition> kBatchDataViewFields[] = {
    {"ViewName", &BatchDataViewDefinition::view_name},
    {"BatchIDColumn", &BatchDataViewDefinition::batch_id_column},
    {"TagNameColumn", &BatchDataViewDefinition::tag_name_column},
    {"ValueColumn", &BatchDataViewDefinition::value_column},
    {"FilterColumns", &BatchDataViewDefinition::filter_columns},
    {"TimeColumn", &BatchDataViewDefinition::time_column},
};

constexpr TextField<DiscreteNodeDefinition> kDiscreteNodeFields[] = {
    {"NodeName", &DiscreteNodeDefinition::node_name},
    {"ViewName", &DiscreteNodeDefinition::view_name},
    {"TagLookupView", &DiscreteNodeDefinition::tag_lookup_view},
    {"BatchIDField", &DiscreteNodeDefinition::batch_id_field},
    {"TimeField", &DiscreteNodeDefinition::time_field},
    {"TagNameField", &DiscreteNodeDefinition::tag_name_field},
    {"ValueField", &DiscreteNodeDefinition::value_field},
};

// The first attribute of that exact name, without surrounding white space; "" when missing.
std::string TrimmedAttribute(const tinyxml2::XMLElement& element, const char* name) {
  const char* value = element.Attribute(name);
  return value != nullptr ? std::string(TrimWhiteSpace(value)) : std::string();
}

template <typename Record>
Record ReadTextFields(const tinyxml2::XMLElement& element,
                      std::span<const TextField<Record>> fields) {
  Record record;
  for (const TextField<Record>& field : fields)
    record.*field.member = TrimmedAttribute(element, field.attribute);
  return record;
}

template <typename Record>
tinyxml2::XMLElement* WriteTextFields(const Record& record, const char* name,
                                      std::span<const TextField<Record>> fields,
                                      tinyxml2::XMLDocument& document) {
  tinyxml2::XMLElement* element = document.NewElement(name);
  for (const TextField<Record>& field : fields)
    element->SetAttribute(field.attribute, (record.*field.member).c_str());
  return element;
}

}  // namespace

BatchNodeDefinition ReadBatchNodeDefinition(const tinyxml2::XMLElement& element) {
  return ReadTextFields<BatchNodeDefinition>(element, kBatchNodeFields);
}

BatchDataViewDefinition ReadBatchDataViewDefinition(const tinyxml2::XMLElement& element) {
  BatchDataViewDefinition record =
      ReadTextFields<BatchDataViewDefinition>(element, kBatchDataViewFields);
  record.num_synthetic_batch_tags =
      ParseLenientInt32(TrimmedAttribute(element, kNumSyntheticBatchTags));
  return record;
}

DiscreteNodeDefinition ReadDiscreteNodeDefinition(const tinyxml2::XMLElement& element) {
  return ReadTextFields<DiscreteNodeDefinition>(element, kDiscreteNodeFields);
}

tinyxml2::XMLElement* WriteBatchNodeDefinition(const BatchNodeDefinition& record,
                                               tinyxml2::XMLDocument& document) {
  return WriteTextFields<BatchNodeDefinition>(record, "BatchNode", kBatchNodeFields, document);
}

tinyxml2::XMLElement* WriteBatchDataViewDefinition(const BatchDataViewDefinition& record,
                                                   tinyxml2::XMLDocument& document) {
  tinyxml2::XMLElement* element = WriteTextFields<BatchDataViewDefinition>(
      record, "BatchDataView", kBatchDataViewFields, document);
  element->SetAttribute(kNumSyntheticBatchTags,
                        std::to_string(record.num_synthetic_batch_tags).c_str());
  return element;
}

tinyxml2::XMLElement* WriteDiscreteNodeDefinition(const DiscreteNodeDefinition& record,
                                                  tinyxml2::XMLDocument& document) {
  return WriteTextFields<DiscreteNodeDefinition>(record, "DiscreteNode", kDiscreteNodeFields,
                                                 document);
}

std::vector<std::string> UnknownAttributeMessages(const tinyxml2::XMLElement& element) {
  std::vector<std::string_view> known;
  const auto add = [&](const auto& fields) {
    for (const auto& field : fields) known.push_back(field.attribute);
  };
  const std::string_view kind = element.Name();
  if (kind == "BatchNode") {
    add(kBatchNodeFields);
  } else if (kind == "BatchDataView") {
    add(kBatchDataViewFields);
    known.push_back(kNumSyntheticBatchTags);
  } else if (kind == "DiscreteNode") {
    add(kDiscreteNodeFields);
  } else {
    return {};
  }
  std::vector<std::string> messages;
  for (const tinyxml2::XMLAttribute* attribute = element.FirstAttribute(); attribute != nullptr;
       attribute = attribute->Next()) {
    const std::string_view name = attribute->Name();
    if (std::find(known.begin(), known.end(), name) != known.end()) continue;
    if (const std::optional<std::string_view> nearest = NearestName(name, known)) {
      messages.push_back(
          fmt::format("The attribute {} of {} is not known and is ignored; did you mean {}?", name,
                      kind, *nearest));
    } else {
      messages.push_back(
          fmt::format("The attribute {} of {} is not known and is ignored.", name, kind));
    }
  }
  return messages;
}

void ForEachDefinition(const tinyxml2::XMLElement& settings, const char* name, ILogger& log,
                       const std::function<void(const tinyxml2::XMLElement&)>& read_one) {
  for (const tinyxml2::XMLElement* element = settings.FirstChildElement(name); element != nullptr;
       element = element->NextSiblingElement(name)) {
    try {
      read_one(*element);
    } catch (const std::exception& error) {
      tinyxml2::XMLPrinter printer;
      element->Accept(&printer);
      log.Log(kLogWarning,
              fmt::format("The element {} is invalid: {}", printer.CStr(), error.what()),
              "Configuration::Configuration", "");
    }
  }
}

}  // namespace dalvex
