/*
 * Writes the XML data-source files the library opens by name, all under one data folder per
 * process. DataFolder takes the folder from DALVEX_COMMON_APPDATA, or makes a temporary one and
 * stores it there so later calls reuse it. WriteDataSourceFile writes each setting, then
 * `elements`, and returns the path of the matching log file.
 */
#include "data_source_file.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "common/xml_attribute.h"

namespace dalvex::bench {

std::string DataFolder() {
  if (const char* folder = std::getenv("DALVEX_COMMON_APPDATA")) return folder;
  char scratch[] = "/tmp/dalvex-bench-data-XXXXXX";
  if (mkdtemp(scratch) == nullptr) throw std::runtime_error("cannot make a temporary folder");
  setenv("DALVEX_COMMON_APPDATA", scratch, 1);
  return scratch;
}

std::string WriteDataSourceFile(const std::string& name, const Settings& settings,
                                const std::string& elements) {
  const std::filesystem::path folder = std::filesystem::path(DataFolder()) / "Brannik" / "Orsel";
  std::filesystem::create_directories(folder);
  std::ofstream file(folder / ("Dalvex_" + name + ".xml"));
  file << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<settings>\n";
  for (const auto& [key, value] : settings) {
    file << "  <setting key=\"" << key << "\" value=\"" << XmlAttributeText(value) << "\"/>\n";
  }
  file << elements << "</settings>\n";
  // A failed flush turns any earlier write error into an exception.
  if (!file.flush()) throw std::runtime_error("cannot write the data source " + name);
  return (folder / ("Dalvex_" + name + ".log")).string();
}

}  // namespace dalvex::bench
