/*
 * Tests the reading of "node/tag" addresses, where the first unescaped slash separates node from
 * tag and a backslash escapes a slash, a backslash or an equals sign. It also tests writing
 * addresses back, and reading "address=value" assignments.
 */
#include "tag_address.h"

#include <gtest/gtest.h>

#include "errors.h"

namespace orsel_cli {
namespace {

// The same table serves parsing and the round trip through FormatTagAddress.
const struct {
  const char* text;
  TagAddress address;
} kAddresses[] = {
    {"ODBCProcess/TK101.Level", {"ODBCProcess", "TK101.Level"}},
    // Only the first "/" cuts; the tag keeps the rest.
    {"ODBCProcess/Line 2/Flow", {"ODBCProcess", "Line 2/Flow"}},
    {"Plant\\/A/Flow", {"Plant/A", "Flow"}},
    {"Plant\\\\/Flow", {"Plant\\", "Flow"}},
    {"Node/Tag\\/x", {"Node", "Tag/x"}},
    {"Node/a\\\\b", {"Node", "a\\b"}},
    {"Node/a=b", {"Node", "a=b"}},
    {"Node/a\\=b", {"Node", "a=b"}},
    {"Tank 1/Temp °C", {"Tank 1", "Temp °C"}},
};

TEST(TagAddressTest, ReadsNodeAndTag) {
  for (const auto& c : kAddresses) EXPECT_EQ(ParseTagAddress(c.text), c.address) << c.text;
}

TEST(TagAddressTest, WrittenFormReadsBackAsTheSameTag) {
  for (const auto& c : kAddresses) {
    EXPECT_EQ(ParseTagAddress(FormatTagAddress(c.address)), c.address)
        << FormatTagAddress(c.address);
  }
  // A slash is escaped only in the node, because only the first slash cuts, while a backslash is
  // doubled in both parts.
  EXPECT_EQ(FormatTagAddress({"A/B", "C/D\\"}), "A\\/B/C/D\\\\");
}

TEST(TagAddressTest, RefusesAddressesWithoutBothParts) {
  // Refused: no unescaped slash ("Node\\/Tag"), an empty node or tag, an unknown escape such as \x
  // or \n, or a trailing lone backslash.
  for (const char* text :
       {"TK101.Level", "", "/Tag", "Node/", "Node\\/Tag", "Node/\\x", "Node/Tag\\", "\\n/Tag"}) {
    EXPECT_THROW(ParseTagAddress(text), UsageError) << text;
  }
}

TEST(TagAddressTest, AssignmentsCutAtTheFirstUnescapedEquals) {
  const struct {
    const char* text;
    TagAddress address;
    const char* value;
  } cases[] = {
      {"ODBCProcess/TK103.Level=55.5", {"ODBCProcess", "TK103.Level"}, "55.5"},
      {"N/T=a=b", {"N", "T"}, "a=b"},
      {"N/T=", {"N", "T"}, ""},
      {"N/x\\=y=1", {"N", "x=y"}, "1"},
      {"N/T=\\q", {"N", "T"}, "\\q"},  // the value is taken as it stands
  };
  for (const auto& c : cases) {
    const auto [address, value] = ParseAssignment(c.text);
    EXPECT_EQ(address, c.address) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
  // "N/x\\=1" has only an escaped equals sign, so it holds no value. "=5" has no address and
  // "NT=5" has no slash.
  for (const char* text : {"N/T", "N/x\\=1", "=5", "NT=5"})
    EXPECT_THROW(ParseAssignment(text), UsageError) << text;
}

}  // namespace
}  // namespace orsel_cli
