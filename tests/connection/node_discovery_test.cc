// Opening a data source: which nodes it exposes, in which order, and which tags each one finds.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include "connection_test_support.h"
#include "database/database_error.h"

namespace dalvex::testing {
namespace {

using Names = std::vector<std::string>;

const std::string kLookupTable =
    R"(CREATE TABLE "Lookup" ("TagName" VARCHAR(40), "HTable" VARCHAR(40),)"
    R"( "HColumn" VARCHAR(40), "PTable" VARCHAR(40), "PColumn" VARCHAR(40), "Writeable" INTEGER))";

std::vector<LogEntry> WithMessage(const std::vector<LogEntry>& log, std::string_view message) {
  std::vector<LogEntry> found;
  for (const LogEntry& entry : log) {
    if (entry.message == message) found.push_back(entry);
  }
  return found;
}

class NodeDiscoveryTest : public ConnectionTest {};
DALVEX_ON_EVERY_DATABASE(NodeDiscoveryTest);

struct NodeOrderCase {
  const char* tables;
  bool lookup;  // LookupTable set
  Names nodes;
  Names duplicates;  // each warned about exactly once
};

TEST_P(NodeDiscoveryTest, LookupNodeFirstThenTablesInOrderWithoutDuplicates) {
  db_->Execute({kLookupTable, R"(INSERT INTO "Lookup" VALUES ('Level', 'Zed', 'L', '', '', 1))",
                R"(CREATE TABLE "Zed" ("TIME" TIMESTAMP, "L" FLOAT))",
                R"(CREATE TABLE "Alpha" ("TIME" TIMESTAMP))",
                R"(CREATE TABLE "ODBCProcess" ("TIME" TIMESTAMP, "Direct" FLOAT))"});
  const NodeOrderCase cases[] = {
      {"Zed|Alpha", true, {"ODBCProcess", "Zed", "Alpha"}, {}},
      {"Alpha|Zed|Alpha", false, {"Alpha", "Zed"}, {"Alpha"}},
      {"Zed|ODBCProcess", true, {"ODBCProcess", "Zed"}, {"ODBCProcess"}},
      {"ODBCProcess|Zed", false, {"ODBCProcess", "Zed"}, {}},
  };
  for (const NodeOrderCase& c : cases) {
    SCOPED_TRACE(c.tables);
    DataSource source(*db_);
    source.Set("Tables", c.tables);
    if (c.lookup) {
      source.UseLookupTable();
    }
    ASSERT_EQ(source.Open(), ORSEL2_OK);
    EXPECT_EQ(source.NodeNames(), c.nodes) << ReadFile(source.LogPath());
    // The lookup node keeps its name; the table of the same name adds nothing.
    if (c.lookup) {
      EXPECT_EQ(source.TagNames("ODBCProcess"), Names{"Level"});
    }
    const std::vector<LogEntry> log = source.Log();
    int warnings = 0;
    for (const LogEntry& entry : log) warnings += entry.level == "Warning" ? 1 : 0;
    EXPECT_EQ(warnings, static_cast<int>(c.duplicates.size()));
    for (const std::string& name : c.duplicates) {
      const auto found = WithMessage(
          log,
          fmt::format(
              "Duplicate node name {} found. Only the first node will be exposed by the Orsel.",
              name));
      ASSERT_EQ(found.size(), 1u) << name;
      EXPECT_EQ(found[0].level, "Warning");
    }
  }
}

TEST(NodeDiscoveryOpenTest, UnreachableDataSourceFailsAndLeavesTheHandle) {
  ScopedEnv tz("TZ", "UTC");
  const std::unique_ptr<TestDatabase> db = TestDatabase::Create(TestDatabase::Kind::kSqlite);
  DataSource source(*db);
  source.Set("DSN", "DSN=DalvexNoSuchSource;");
  source.Set("Tables", "Tank");
  ASSERT_EQ(source.Open(), ORSEL2_FAILED);
  EXPECT_EQ(source.connection(), nullptr);

  // Opened again by hand, to see that a handle the host passes in keeps its value.
  auto* const sentinel = reinterpret_cast<orsel2_connection>(static_cast<uintptr_t>(0x5A));
  orsel2_connection connection = sentinel;
  EXPECT_EQ(orsel2_connectionOpen(DataSource::kName, &connection), ORSEL2_FAILED);
  EXPECT_EQ(connection, sentinel);

  std::vector<LogEntry> errors;
  for (const LogEntry& entry : source.Log()) {
    if (entry.level == "Error") errors.push_back(entry);
  }
  ASSERT_EQ(errors.size(), 2u);  // one per attempt
  for (const LogEntry& entry : errors) {
    EXPECT_EQ(entry.context, "Connection::Connection");
    EXPECT_TRUE(entry.message.starts_with(
        "Exception caught: Unable to open database connection with connection string: "
        "DSN=DalvexNoSuchSource;\n"))
        << entry.message;
    EXPECT_NE(entry.message.find("Data source name not found"), std::string::npos) << entry.message;
  }
}

TEST_P(NodeDiscoveryTest, ConnectedEntryListsWhatTheDriverAnswers) {
  DataSource source(*db_);
  ASSERT_EQ(source.Open(), ORSEL2_OK);
  // The types in the order of the entry, asked of the driver on a session of the test's own.
  const std::pair<const char*, std::uint16_t> types[] = {
      {"SQL_DBMS_NAME", SQL_DBMS_NAME},
      {"SQL_DBMS_VER", SQL_DBMS_VER},
      {"SQL_DRIVER_NAME", SQL_DRIVER_NAME},
      {"SQL_DRIVER_VER", SQL_DRIVER_VER},
      {"SQL_DRIVER_ODBC_VER", SQL_DRIVER_ODBC_VER},
      {"SQL_ODBC_VER", SQL_ODBC_VER},
      {"SQL_SERVER_NAME", SQL_SERVER_NAME},
      {"SQL_DATABASE_NAME", SQL_DATABASE_NAME},
  };
  std::string expected = "Connected to server.\n";
  for (const auto& [name, type] : types) {
    try {
      expected += fmt::format("\n{}: {}", name, db_->session().GetInfoText(type));
    } catch (const DatabaseError&) {
      // Not answered: no line.
    }
  }
  const std::vector<LogEntry> log = source.Log();
  std::vector<LogEntry> connected;
  for (const LogEntry& entry : log) {
    if (entry.message.starts_with("Connected to server.")) connected.push_back(entry);
  }
  ASSERT_EQ(connected.size(), 1u);
  EXPECT_EQ(connected[0].message, expected);
  EXPECT_EQ(connected[0].level, "Information");
  EXPECT_EQ(connected[0].context, "Connection::Connection");
}

TEST_P(NodeDiscoveryTest, DirectModeTagsAreTheColumnsOfExactlyThatTable) {
  // "_" matches any one character in a catalog pattern; the names must be taken literally.
  db_->Execute({R"(CREATE TABLE "Tank_1" ("TIME" TIMESTAMP, "B" FLOAT, "A" VARCHAR(20)))",
                R"(CREATE TABLE "TankX1" ("TIME" TIMESTAMP, "Z" FLOAT))"});
  DataSource source(*db_);
  source.Set("Tables", "Tank_1|Missing|TankX1");
  ASSERT_EQ(source.Open(), ORSEL2_OK);
  EXPECT_EQ(source.NodeNames(), (Names{"Tank_1", "Missing", "TankX1"}));
  EXPECT_EQ(source.TagNames("Tank_1"), (Names{"TIME", "B", "A"}));
  EXPECT_EQ(source.TagNames("TankX1"), (Names{"TIME", "Z"}));
  EXPECT_EQ(source.TagNames("Missing"), Names{});

  // Each node says how many tags it found; a missing table is no error, but a node without
  // tags says so as a Warning that names the table.
  const std::vector<std::pair<std::string, std::string>> found = {
      {"NodeName:Tank_1", "Found 3 tags."},
      {"NodeName:Missing", "Found 0 tags."},
      {"NodeName:Missing",
       "No columns found for table Missing: it does not exist, or this user may not see it."},
      {"NodeName:TankX1", "Found 2 tags."}};
  std::vector<std::pair<std::string, std::string>> logged;
  for (const LogEntry& entry : source.Log()) {
    EXPECT_NE(entry.level, "Error") << entry.message;
    if (entry.message.starts_with("Found ") || entry.level == "Warning") {
      EXPECT_EQ(entry.context, "DirectModeContinuousNode::DirectModeContinuousNode");
      logged.emplace_back(entry.detail, entry.message);
    }
  }
  EXPECT_EQ(logged, found);
}

// Lookup rows: a named tag, two whose name comes from a column, and two that have no name at
// all in one of the two modes.
class LookupTableTest : public ConnectionTest {
 protected:
  void SetUp() override {
    ConnectionTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    db_->Execute({kLookupTable,
                  R"(INSERT INTO "Lookup" VALUES ('Alpha', 'Hist', 'h1', 'Proc', 'p1', 1))",
                  R"(INSERT INTO "Lookup" VALUES ('', 'Hist', 'h2', 'Proc', 'p2', NULL))",
                  R"(INSERT INTO "Lookup" VALUES (NULL, 'Hist', 'h3', 'Proc', '', 0))",
                  R"(INSERT INTO "Lookup" VALUES ('', 'Hist', '', 'Proc', 'p4', 1))",
                  R"(CREATE TABLE "Hist" ("TIME" TIMESTAMP, "h1" FLOAT, "h2" FLOAT, "h3" FLOAT))",
                  R"(CREATE TABLE "Proc" ("TIME" TIMESTAMP, "p1" FLOAT, "p2" FLOAT, "p4" FLOAT))",
                  R"(INSERT INTO "Hist" VALUES ('2024-03-01 00:00:00', 1, 2, 3))",
                  R"(INSERT INTO "Proc" VALUES ('2024-03-01 00:00:00', 10, 20, 40))"});
  }
  void Configure(DataSource& source, bool process, bool writeable) {
    source.UseLookupTable();
    source.Set("PDBTableField", process ? "PTable" : "");
    source.Set("PDBTagField", process ? "PColumn" : "");
    source.Set("WriteableField", writeable ? "Writeable" : "");
  }
  // The table as statements name it.
  std::string Q(std::string_view table) const { return db_->Table(table); }
};
DALVEX_ON_EVERY_DATABASE(LookupTableTest);

struct LookupCase {
  bool process;    // PDBTableField and PDBTagField set
  bool writeable;  // WriteableField set
  Names tags;
  float alpha_current;         // Alpha's process value, or its history value without one
  Names written;               // tags handed to a write
  const char* insert_columns;  // of the INSERT it sends; nullptr: no statement
};

TEST_P(LookupTableTest, TagsNamesWriteabilityAndSourcesFollowTheConfiguredColumns) {
  const LookupCase cases[] = {
      // Without a writeable column (an empty WriteableField) every tag is read-only.
      {false, false, {"Alpha", "h2", "h3"}, 1, {"Alpha", "h2", "h3"}, nullptr},
      // A NULL in the writeable column counts as writeable, a 0 does not.
      {false, true, {"Alpha", "h2", "h3"}, 1, {"Alpha", "h2", "h3"}, R"("TIME", "h1", "h2")"},
      {true, false, {"Alpha", "p2", "p4"}, 10, {"Alpha", "p2"}, nullptr},
      {true, true, {"Alpha", "p2", "p4"}, 10, {"Alpha", "p2"}, R"("TIME", "h1", "h2")"},
  };
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(fmt::format("process {} writeable {}", c.process, c.writeable));
    DataSource source(*db_);
    Configure(source, c.process, c.writeable);
    ASSERT_EQ(source.Open(), ORSEL2_OK);
    // The process pair and the writeable column are selected only when configured.
    EXPECT_EQ(
        source.Messages("Executing query: "),
        Names{db_->Requote(fmt::format(R"(SELECT "TagName", "HTable", "HColumn"{}{} FROM {};)",
                                       c.process ? R"(, "PTable", "PColumn")" : "",
                                       c.writeable ? R"(, "Writeable")" : "", Q("Lookup")))});
    if (source.NodeNames() != Names{"ODBCProcess"}) {
      ADD_FAILURE() << "no lookup node\n" << ReadFile(source.LogPath());
      continue;
    }
    EXPECT_EQ(source.TagNames("ODBCProcess"), c.tags);
    EXPECT_EQ(source.Messages("Found "), Names{fmt::format("{} tags.", c.tags.size())});

    const orsel2_tag alpha = source.Tag("ODBCProcess", "Alpha");
    EXPECT_EQ(source.ReadCurrent({alpha}), Row{F(c.alpha_current)});
    // History always comes from the history columns.
    EXPECT_EQ(source.ReadHistory({alpha}, kT0, 0, 1), std::vector<Row>{Row{F(1)}});

    std::vector<orsel2_tag> tags;
    Row values;
    for (const std::string& name : c.written) {
      tags.push_back(source.Tag("ODBCProcess", name));
      values.push_back(F(7));
    }
    source.ClearLog();
    EXPECT_EQ(source.Write(tags, kT0 + 60, values), ORSEL2_OK);
    const Names inserts = source.Messages("Executing query: INSERT");
    if (c.insert_columns == nullptr) {
      EXPECT_EQ(inserts, Names{});
    } else {
      EXPECT_EQ(
          inserts,
          Names{db_->Requote(fmt::format(" INTO {} ({}) VALUES ({{ts '2024-03-01 00:01:00'}}, "
                                         "7, 7)",
                                         Q("Hist"), c.insert_columns))});
      db_->Execute({R"(DELETE FROM "Hist" WHERE "h1" = 7)"});
    }
  }
}

TEST_P(LookupTableTest, ProcessTableWithoutProcessColumnLeavesTheNodeOut) {
  DataSource source(*db_);
  Configure(source, true, true);
  source.Set("PDBTagField", "");
  source.Set("Tables", "Hist");
  ASSERT_EQ(source.Open(), ORSEL2_OK);
  EXPECT_EQ(source.NodeNames(), Names{"Hist"});
  bool logged = false;
  for (const LogEntry& entry : source.Log()) {
    if (entry.message.find("PDBTagField must be set when using PDBTableField.") !=
        std::string::npos) {
      EXPECT_EQ(entry.level, "Error");
      logged = true;
    }
  }
  EXPECT_TRUE(logged);
}

}  // namespace
}  // namespace dalvex::testing
