/*
 * Tests TagBuilder, which gathers column names for one table into a select list. Each column is
 * written as the qualified table, a dot and the enclosed column, with the schema left as
 * configured. A column name seen before gets an alias OrselDuplicate followed by a running count
 * of repeats. An empty column name throws orsel_error with a fixed message.
 */
#include "connection/tag_builder.h"

#include <gtest/gtest.h>

#include "common/orsel_error.h"

namespace dalvex {
namespace {

// Brackets on both sides, so names are enclosed. The schema is empty unless one is given.
SqlSettings Quoted(std::string schema = "") {
  SqlSettings settings;
  settings.left_punctuation = "[";
  settings.right_punctuation = "]";
  settings.db_schema = std::move(schema);
  return settings;
}

// Column k of the result belongs to entry k, so a repeated column needs a name of its own.
TEST(TagBuilderTest, RepeatsGetNumberedAliases) {
  const SqlSettings settings = Quoted();
  TagBuilder builder(settings, "Tank");
  // The second Time and the second Level are repeats, numbered 1 and 2 in order of appearance.
  // "level" differs in case, so it counts as a new name.
  for (const char* column : {"Time", "Level", "Time", "Level", "level"}) builder.AppendTag(column);
  EXPECT_EQ(builder.SelectList(),
            "[Tank].[Time], [Tank].[Level], [Tank].[Time] AS OrselDuplicate1, "
            "[Tank].[Level] AS OrselDuplicate2, [Tank].[level]");
}

TEST(TagBuilderTest, QualifiesWithTheSchema) {
  const SqlSettings settings = Quoted("plant");
  TagBuilder builder(settings, "Tank 1");
  builder.AppendTag("Time");
  EXPECT_EQ(builder.QualifiedTable(), "plant.[Tank 1]");
  EXPECT_EQ(builder.SelectList(), "plant.[Tank 1].[Time]");
}

// Repeats compare raw names; each entry quotes its own.
TEST(TagBuilderTest, QuotesTableAndColumnsWithThePunctuationDoubled) {
  const SqlSettings settings = Quoted("plant");
  TagBuilder builder(settings, "a]b");
  // The second "c]d" matches the first by its raw name, while each entry's text doubles the
  // bracket on its own.
  for (const char* column : {"c]d", "c]d"}) builder.AppendTag(column);
  EXPECT_EQ(builder.SelectList(), "plant.[a]]b].[c]]d], plant.[a]]b].[c]]d] AS OrselDuplicate1");
}

TEST(TagBuilderTest, RefusesAnEmptyColumn) {
  const SqlSettings settings = Quoted();
  TagBuilder builder(settings, "Tank");
  try {
    builder.AppendTag("");
    FAIL() << "no exception";
  } catch (const orsel_error& error) {
    EXPECT_STREQ(error.what(), "Empty tag name in TagBuilder::AppendTag.");
  }
}

}  // namespace
}  // namespace dalvex
