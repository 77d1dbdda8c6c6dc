#include "configured_nodes.h"

#include <tinyxml2.h>

#include <map>
#include <string_view>

namespace orsel_cli {

std::optional<std::vector<std::string>> ConfiguredNodes(const std::string& path) {
  tinyxml2::XMLDocument document(/*processEntities=*/true, tinyxml2::PRESERVE_WHITESPACE);
  if (document.LoadFile(path.c_str()) != tinyxml2::XML_SUCCESS) return std::nullopt;
  std::map<std::string, std::string, std::less<>> settings;
  if (const tinyxml2::XMLElement* root = document.FirstChildElement("settings")) {
    for (const tinyxml2::XMLElement* setting = root->FirstChildElement("setting");
         setting != nullptr; setting = setting->NextSiblingElement("setting")) {
      const char* key = setting->Attribute("key");
      const char* value = setting->Attribute("value");
      if (key != nullptr && value != nullptr) settings.insert_or_assign(key, value);
    }
  }
  const auto value_of = [&](std::string_view key) -> std::string_view {
    const auto it = settings.find(key);
    return it == settings.end() ? std::string_view() : std::string_view(it->second);
  };

  // Batch and discrete nodes join this list with the issues that build them.
  std::vector<std::string> nodes;
  if (!value_of("LookupTable").empty()) nodes.emplace_back("ODBCProcess");
  std::string_view tables = value_of("Tables");
  while (!tables.empty()) {
    const std::size_t bar = tables.find('|');
    nodes.emplace_back(tables.substr(0, bar));
    tables = bar == std::string_view::npos ? std::string_view() : tables.substr(bar + 1);
  }
  return nodes;
}

}  // namespace orsel_cli
