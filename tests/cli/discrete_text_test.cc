/*
 * Unit tests of the text side of the discrete command, run without a plug-in. IsBatchAgeTag
 * decides which tag names are batch ages. CheckDiscreteTags refuses a tag list with a UsageError
 * before any read. DiscreteTable turns the series handed back one per tag into a Table of rows,
 * and throws Failure when those series do not line up.
 */
#include "discrete_text.h"

#include <gtest/gtest.h>

#include <string>

#include "errors.h"

namespace orsel_cli {
namespace {

// Only the exact text $BatchAge followed by (s), (m), (h) or (d) counts. Other cases, a prefix, a
// trailing space and other units are all refused.
TEST(DiscreteTextTest, BatchAgeTagsAreTheFourUnitsExactly) {
  const struct {
    const char* tag;
    bool age;
  } cases[] = {
      {"$BatchAge(s)", true}, {"$BatchAge(m)", true},   {"$BatchAge(h)", true},
      {"$BatchAge(d)", true}, {"$BatchAge(w)", false},  {"$BatchAge", false},
      {"BatchAge(h)", false}, {"$batchage(h)", false},  {"$BatchAge(h) ", false},
      {"(h)", false},         {"x$BatchAge(h)", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsBatchAgeTag(c.tag), c.age) << c.tag;
}

TEST(DiscreteTextTest, TagsOfSeveralNodesOrAnExpandedAgeTagAreRefused) {
  // (x) passes, because only a bare age unit such as (h) looks like a tag the shell emptied.
  EXPECT_NO_THROW(CheckDiscreteTags({{"Lab", "$BatchAge(h)"}, {"Lab", "pH"}, {"Lab", "(x)"}}));
  const struct {
    std::vector<TagAddress> tags;
    const char* message;
  } cases[] = {
      {{{"Lab", "pH"}, {"Lab", "Viscosity"}, {"Other", "pH"}},
       "tags \"Lab/pH\" and \"Other/pH\" are of different nodes"},
      // What bash makes of "Lab/$BatchAge(h)" in double quotes.
      {{{"Lab", "pH"}, {"Lab", "(h)"}},
       "tag \"Lab/(h)\": the shell replaced \"$BatchAge\" with nothing; quote the tag in single "
       "quotes: 'Lab/$BatchAge(h)'"},
      {{{"Lab/2", "(d)"}}, "'Lab\\/2/$BatchAge(d)'"},
  };
  // Each case must throw UsageError, and only a part of its message is checked. For node Lab/2 the
  // suggested quoting escapes the node's slash as \/.
  for (const auto& c : cases) {
    try {
      CheckDiscreteTags(c.tags);
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const UsageError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(DiscreteTextTest, RowsArePointsWithANumberUnlessAnAgeTagGivesTheTime) {
  const std::vector<TagAddress> measured = {{"Lab", "Viscosity"}, {"Lab", "pH"}};
  // Series arrive one per tag and are transposed into rows. std::monostate is a null cell, and the
  // added # column holds int64 row numbers starting at 1.
  const Table numbered = DiscreteTable(measured, {{std::monostate{}, 439.0f}, {6.75f, 6.56f}});
  EXPECT_EQ(numbered.columns, (std::vector<std::string>{"#", "Lab/Viscosity", "Lab/pH"}));
  EXPECT_EQ(numbered.rows, (std::vector<std::vector<Cell>>{
                               {std::int64_t{1}, std::monostate{}, 6.75f},
                               {std::int64_t{2}, 439.0f, 6.56f},
                           }));

  const std::vector<TagAddress> aged = {{"Lab", "pH"}, {"Lab", "$BatchAge(h)"}};
  // An age tag takes the place of the numbering: there is no # column, and the columns keep the
  // order given.
  const Table with_age = DiscreteTable(aged, {{6.75f}, {0.5f}});
  EXPECT_EQ(with_age.columns, (std::vector<std::string>{"Lab/pH", "Lab/$BatchAge(h)"}));
  EXPECT_EQ(with_age.rows, (std::vector<std::vector<Cell>>{{6.75f, 0.5f}}));

  // A batch without samples.
  const Table empty = DiscreteTable(measured, {{}, {}});
  // With no points the table still has all three columns, so a header can be printed.
  EXPECT_EQ(empty.columns.size(), 3u);
  EXPECT_TRUE(empty.rows.empty());
}

TEST(DiscreteTextTest, SeriesOfDifferentLengthsAreThePluginsFault) {
  try {
    // The message names the first tag and the first tag whose length differs from it; pH matches
    // and is passed over. The error is a Failure, not a UsageError, because the plug-in handed out
    // the series.
    DiscreteTable({{"Lab", "$BatchAge(h)"}, {"Lab", "pH"}, {"Lab", "Viscosity"}},
                  {{0.5f, 1.0f}, {6.7f, 6.5f}, {439.0f}});
    ADD_FAILURE() << "accepted";
  } catch (const Failure& e) {
    EXPECT_STREQ(e.what(),
                 "orsel2_connectionReadDiscreteData handed out series of different lengths for "
                 "tags of one node: Lab/$BatchAge(h) has 2 points, Lab/Viscosity has 1");
  }
}

}  // namespace
}  // namespace orsel_cli
