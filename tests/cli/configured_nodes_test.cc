#include "configured_nodes.h"

#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace orsel_cli {
namespace {

using dalvex::testing::TempFolder;
using dalvex::testing::WriteFile;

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
  TempFolder folder;
  const std::string path = folder.path() + "/Dalvex_X.xml";
  for (const auto& c : cases) {
    WriteFile(path, c.xml);
    EXPECT_EQ(ConfiguredNodes(path), c.nodes) << c.xml;
  }
}

TEST(ConfiguredNodesTest, NothingForAFileThatIsMissingOrNotXml) {
  TempFolder folder;
  EXPECT_EQ(ConfiguredNodes(folder.path() + "/missing.xml"), std::nullopt);
  WriteFile(folder.path() + "/broken.xml", "<settings><setting key=");
  EXPECT_EQ(ConfiguredNodes(folder.path() + "/broken.xml"), std::nullopt);
}

}  // namespace
}  // namespace orsel_cli
