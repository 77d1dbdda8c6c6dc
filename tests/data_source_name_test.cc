/*
 * Checks which data source names DataSourceNameProblem refuses and why. Names with a "/" or "\",
 * "..", a control character, more than 200 bytes or broken UTF-8 text each get a reason. Other
 * names get std::nullopt, including the empty name and a name that starts with a single dot.
 */
#include "common/data_source_name.h"

#include <gtest/gtest.h>

#include <string>

namespace dalvex {
namespace {

TEST(DataSourceNameTest, RefusesNamesThatLeaveTheFolderOrCannotBeTyped) {
  // Positions in the reasons count from 1. In "x/../../../../trav" the "/" sits at index 1 and is
  // reported at position 2.
  const std::pair<std::string, const char*> refused[] = {
      {"x/../../../../trav", "may not contain \"/\" (at position 2)"},
      {"a\\b", "may not contain \"\\\" (at position 2)"},
      {"..", "may not contain \"..\" (at position 1)"},
      {"Plant..x", "may not contain \"..\" (at position 6)"},
      {"line\nbreak", "control character 0x0A (at position 5)"},
      {std::string("nul\0x", 5), "control character 0x00 (at position 4)"},
      {"tab\t", "control character 0x09"},
      {"del\x7F", "control character 0x7F"},
      {std::string(201, 'a'), "201 bytes long; at most 200"},
      // Passed on in UTF-16, these would lose the byte and name Dalvex_AB.
      {"A\xFF"
       "B",
       "not valid UTF-8 text (byte 0xFF at position 2)"},
      {"Plant\xC3", "not valid UTF-8 text (byte 0xC3 at position 6)"},
  };
  // The expected reason only has to appear somewhere in the returned text. The full text is
  // printed when it is missing.
  for (const auto& [name, reason] : refused) {
    const std::optional<std::string> problem = DataSourceNameProblem(name);
    ASSERT_TRUE(problem.has_value()) << name;
    EXPECT_NE(problem->find(reason), std::string::npos) << *problem;
  }
  // Both the empty name and a name of exactly 200 bytes pass, so the 200-byte limit includes its
  // bound.
  const std::string accepted[] = {
      "",
      "Plant",
      "Plant 1",
      "Tank_1.v2",
      "Gr\xC3\xBC\xC3\x9F"
      "e",
      ".hidden",
      std::string(200, 'a'),
  };
  for (const std::string& name : accepted) EXPECT_EQ(DataSourceNameProblem(name), std::nullopt);
}

}  // namespace
}  // namespace dalvex
