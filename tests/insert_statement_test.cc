#include "connection/insert_statement.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "common/orsel_error.h"

namespace dalvex {
namespace {

// Rows after the first repeat its columns in its order; what the first row leaves out (a column
// named twice) each later row leaves out too, so that every value stays under its own column.
TEST(InsertStatementTest, LaterRowsFollowTheFirstRowsColumns) {
  SqlSettings sql;
  sql.left_punctuation = "[";
  sql.right_punctuation = "]";
  const struct {
    const char* name;
    std::function<void(InsertStatement&)> rows;
    const char* text;   // or nothing when an error is expected
    const char* error;  // what the error begins with
  } cases[] = {
      {"one row",
       [](InsertStatement& insert) {
         insert.Add("a", 1.5f, "A");
         insert.Add("b", std::string("it's"), "B");
       },
       "INSERT INTO [t] ([TIME], [a], [b]) VALUES (x, 1.5, 'it''s')", nullptr},
      {"a repeated column, two rows",
       [](InsertStatement& insert) {
         insert.Add("a", 1.0f, "A");
         insert.Add("a", 2.0f, "A again");
         insert.Add("b", OrselValue{}, "B");
         insert.AddRow("y");
         insert.Add("a", 4.0f, "A");
         insert.Add("a", 5.0f, "A again");
         insert.Add("b", 6.0f, "B");
       },
       "INSERT INTO [t] ([TIME], [a], [b]) VALUES (x, 1, NULL), (y, 4, 6)", nullptr},
      {"a later row in another order",
       [](InsertStatement& insert) {
         insert.Add("a", 1.0f, "A");
         insert.Add("b", 2.0f, "B");
         insert.AddRow("y");
         insert.Add("b", 2.0f, "B");
       },
       nullptr, "InsertStatement: row 2 names the column b out of order."},
      {"a later row one value short",
       [](InsertStatement& insert) {
         insert.Add("a", 1.0f, "A");
         insert.Add("b", 2.0f, "B");
         insert.AddRow("y");
         insert.Add("a", 3.0f, "A");
       },
       nullptr, "InsertStatement: row 2 lacks values."},
      {"no literal in a later row",
       [](InsertStatement& insert) {
         insert.Add("a", 1.0f, "A");
         insert.AddRow("y");
         insert.Add("a", std::numeric_limits<float>::infinity(), "A");
       },
       nullptr, "Cannot write the value inf of tag A: it is not a finite number."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      InsertStatement insert(sql, "t", "TIME", "x", false);
      c.rows(insert);
      const std::string text = insert.Text();
      ASSERT_NE(c.text, nullptr) << "no error: " << text;
      EXPECT_EQ(text, c.text);
      EXPECT_EQ(insert.Size(), text.size());
    } catch (const orsel_error& error) {
      ASSERT_NE(c.error, nullptr) << error.what();
      EXPECT_STREQ(error.what(), c.error);
    }
  }
}

}  // namespace
}  // namespace dalvex
