/*
 * Tests ConfiguredNodes, which reads the XML settings file Dalvex_<name>.xml in the data folder
 * and returns the node names it implies. These are the bar-separated Tables entries, plus
 * ODBCProcess when LookupTable has a value. Every case overwrites the same Dalvex_X.xml, and the
 * second test expects nullopt for a missing or malformed file.
 */
#include "configured_nodes.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_folder.h"

namespace orsel_cli {
namespace {

using dalvex::testing::ScopedDataFolder;
using dalvex::testing::WriteFile;

// Wraps the setting lines in the root element and XML declaration the reader expects.
std::string Settings(const std::string& body) {
  return "<?xml version=\"1.0\"?>\n<settings>\n" + body + "</settings>\n";
}

TEST(ConfiguredNodesTest, ReadsTheNodesAsThePluginBuildsThem) {
  const struct {
    std::string xml;
    std::vector<std::string> nodes;
  } cases[] = {
      {Settings("<setting key=\"Tables\" value=\"UtilityMeter\"/>\n"
                "<setting key=\"LookupTable\" value=\"TagLookup\"/>\n"),
       {"ODBCProcess", "UtilityMeter"}},
      // Names are taken as written, blanks and all, and a trailing bar adds nothing.
      {Settings("<setting key=\"Tables\" value=\"Tank 1| Tank 2|\"/>\n"), {"Tank 1", " Tank 2"}},
      {Settings("<setting key=\"Tables\" value=\"A||B\"/>\n"), {"A", "", "B"}},
      // The last occurrence of a key wins; an empty value counts as absent.
      {Settings("<setting key=\"Tables\" value=\"Old\"/>\n"
                "<setting key=\"Tables\" value=\"New\"/>\n"
                "<setting key=\"LookupTable\" value=\"\"/>\n"),
       {"New"}},
      {Settings("<setting key=\"LookupTable\" value=\" \"/>\n"), {"ODBCProcess"}},
      {Settings(""), {}},
      {"<?xml version=\"1.0\"?>\n<other/>\n", {}},
  };
  ScopedDataFolder folder;
  // The data folder must exist before WriteFile can create files in it.
  std::filesystem::create_directories(folder.data());
  for (const auto& c : cases) {
    WriteFile(folder.data() + "/Dalvex_X.xml", c.xml);
    // The XML is printed on failure to show which case broke.
    EXPECT_EQ(ConfiguredNodes("X"), c.nodes) << c.xml;
  }
  // Reading wrote nothing: no log, no default file.
  EXPECT_FALSE(std::filesystem::exists(folder.data() + "/Dalvex_X.log"));
}

TEST(ConfiguredNodesTest, NothingForAFileThatIsMissingOrNotXml) {
  ScopedDataFolder folder;
  std::filesystem::create_directories(folder.data());
  EXPECT_EQ(ConfiguredNodes("missing"), std::nullopt);
  // A missing file yields nullopt and is not replaced by a default one.
  EXPECT_FALSE(std::filesystem::exists(folder.data() + "/Dalvex_missing.xml"));
  WriteFile(folder.data() + "/Dalvex_broken.xml", "<settings><setting key=");
  // Truncated XML gives nullopt rather than whatever was read before the break.
  EXPECT_EQ(ConfiguredNodes("broken"), std::nullopt);
}

}  // namespace
}  // namespace orsel_cli
