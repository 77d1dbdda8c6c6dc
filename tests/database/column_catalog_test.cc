/*
 * Checks that CColumns lists the columns of one table only. The helper opens the catalog for the
 * table name, restricted to the test's schema on PostgreSQL, and walks it with IsEOF and MoveNext.
 * Table names hold "_" and "%", so a LIKE-style match would also list look-alike tables.
 * EscapeSearchPattern is tested on its own at the end.
 */
#include "database/column_catalog.h"

#include <gtest/gtest.h>
#include <sqlext.h>

#include "database_test_support.h"

namespace dalvex {
namespace {

class CColumnsTest : public testing::EveryDatabaseTest {
 protected:
  // Returns the column names in catalog order. The list is empty when the table does not exist.
  std::vector<std::string> Columns(const std::string& table) {
    CColumns columns(db_->session());
    std::optional<std::string_view> schema;
    if (db_->is_postgres()) schema = db_->schema();  // other tests' schemas hold tables too
    // MariaDB has no schemas: the session's own database is the one searched.
    EXPECT_TRUE(columns.Open(std::nullopt, schema, table, std::nullopt));
    std::vector<std::string> names;
    for (; !columns.IsEOF(); columns.MoveNext()) names.push_back(columns.column_name);
    return names;
  }
};
DALVEX_ON_EVERY_DATABASE(CColumnsTest);

TEST_P(CColumnsTest, ListsTheColumnsOfExactlyThatTable) {
  // "TankX1" would match "Tank_1" if "_" were a wildcard, and "Tank%" as a pattern would match all
  // three tables.
  db_->Execute({"CREATE TABLE " + db_->Quote("Tank_1") + " (" + db_->Quote("Level") +
                    " DOUBLE PRECISION, temp_c INTEGER)",
                "CREATE TABLE " + db_->Quote("TankX1") + " (other INTEGER)",
                "CREATE TABLE " + db_->Quote("Tank%") + " (percent INTEGER)"});
  EXPECT_EQ(Columns("Tank_1"), (std::vector<std::string>{"Level", "temp_c"}));
  EXPECT_EQ(Columns("Tank%"), (std::vector<std::string>{"percent"}));
  // A missing table gives no rows rather than a failed Open, because the helper's EXPECT_TRUE on
  // Open must still hold.
  EXPECT_TRUE(Columns("NoSuchTable").empty());
}

TEST_P(CColumnsTest, ListsATableNamedBeyondAscii) {
  // A wildcard to escape as well, which "GrößeX1" would match unescaped.
  const std::string table = "Gr\u00f6\u00dfe_1";  // "Größe_1"
  const std::string column = "\u03a9_m";          // "Ω_m"
  db_->Execute({"CREATE TABLE " + db_->Quote(table) + " (" + db_->Quote(column) + " INTEGER)",
                "CREATE TABLE " + db_->Quote("Gr\u00f6\u00dfeX1") + " (other INTEGER)"});
  EXPECT_EQ(Columns(table), (std::vector<std::string>{column}));
}

TEST_P(CColumnsTest, FieldsOfARow) {
  db_->Execute({"CREATE TABLE typed (v INTEGER NOT NULL)"});
  CColumns columns(db_->session());
  std::optional<std::string_view> schema;
  if (db_->is_postgres()) schema = db_->schema();
  ASSERT_TRUE(columns.Open(std::nullopt, schema, "typed", std::nullopt));
  ASSERT_FALSE(columns.IsEOF());
  EXPECT_EQ(columns.table_name, "typed");
  EXPECT_EQ(columns.column_name, "v");
  EXPECT_EQ(columns.data_type, SQL_INTEGER);
  EXPECT_EQ(columns.nullable, SQL_NO_NULLS);
  // Moving past the last row leaves the bound fields cleared, so column_name reads "" at EOF.
  columns.MoveNext();
  EXPECT_TRUE(columns.IsEOF());
  EXPECT_EQ(columns.column_name, "");
}

TEST(SearchPatternTest, EscapesWildcardsAndTheEscape) {
  // Each "_" and "%" gets the escape put before it, and the escape itself is doubled. With an
  // empty escape the pattern comes back unchanged.
  EXPECT_EQ(EscapeSearchPattern(u"Tank_1%", u"\\"), u"Tank\\_1\\%");
  EXPECT_EQ(EscapeSearchPattern(u"a\\b", u"\\"), u"a\\\\b");
  EXPECT_EQ(EscapeSearchPattern(u"Tank_1", u""), u"Tank_1");
}

}  // namespace
}  // namespace dalvex
