// A host thread closes a connection while others are still calling on it, against SQLite. The
// close waits for the calls under way; calls that come after it get ORSEL2_INVALID_ARGUMENT.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "connection_test_support.h"
#include "result_codes.h"

namespace dalvex::testing {
namespace {

class ConcurrentCloseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = TestDatabase::Create(TestDatabase::Kind::kSqlite);
    ASSERT_NE(db_, nullptr);
  }

  ScopedEnv tz_{"TZ", "UTC"};
  std::unique_ptr<TestDatabase> db_;
};

TEST_F(ConcurrentCloseTest, ReadersGetAnswersUntilTheCloseAndInvalidArgumentAfterIt) {
  // "A" holds 0 to 4 at kT0 + i * 60.
  db_->Execute({R"(CREATE TABLE "Tank" ("TIME" TIMESTAMP, "A" FLOAT))"});
  for (int i = 0; i < 5; ++i)
    db_->Execute(
        {fmt::format(R"(INSERT INTO "Tank" VALUES ('{}', {}))", UtcText(kT0 + i * 60), i)});
  DataSource source(*db_);
  source.Set("Tables", "Tank");
  source.Set("LogLevel", "2");
  ASSERT_EQ(source.Open(), kOk);
  const orsel2_connection c = source.connection();
  const orsel2_node node = source.Node("Tank");
  const orsel2_tag tag = source.Tag("Tank", "A");

  // Each reader goes round four calls; once one is refused, so must every later one be.
  constexpr int kReaders = 4;
  std::atomic<int> under_way{0};
  std::vector<std::thread> readers;
  for (int reader = 0; reader < kReaders; ++reader) {
    readers.emplace_back([&, reader] {
      int refused = 0;
      for (int i = reader; refused < 4; ++i) {
        orsel2_result result = kFailed;
        switch (i % 4) {
          case 0: {
            const orsel2_tag tags[] = {tag, tag};
            orsel2_vector values = nullptr;
            result = orsel2_connectionReadCurrentData(c, tags, 2, &values);
            if (result == kOk) {
              EXPECT_EQ(Elements(values), (Row{F(4), F(4)}));
            }
            if (values != nullptr) orsel2_vectorFree(values);
            break;
          }
          case 1: {
            orsel2_vector rows[3] = {};
            result = orsel2_connectionReadHistoricalDataEx(c, &tag, 1, kT0 + 60, 60, 3, rows);
            for (int row = 0; row < 3 && result == kOk; ++row)
              EXPECT_EQ(Elements(rows[row]), (Row{F(static_cast<float>(row + 1))}));
            for (orsel2_vector row : rows) orsel2_vectorFree(row);
            break;
          }
          case 2: {
            orsel2_string name = nullptr;
            result = orsel2_nodeGetName(node, &name);
            if (result == kOk) {
              EXPECT_EQ(TakeString(name), "Tank");
            }
            break;
          }
          case 3: {
            orsel2_string name = nullptr;
            result = orsel2_tagGetName(tag, &name);
            if (result == kOk) {
              EXPECT_EQ(TakeString(name), "A");
            }
            break;
          }
        }
        if (result == kOk) {
          EXPECT_EQ(refused, 0) << "call " << i % 4 << " answered after a call was refused";
        } else {
          EXPECT_EQ(result, kInvalid) << "call " << i % 4;
          ++refused;
        }
        if (i == reader) ++under_way;
      }
    });
  }
  while (under_way < kReaders) std::this_thread::yield();
  EXPECT_EQ(orsel2_connectionClose(c), kOk);
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(orsel2_connectionClose(c), kInvalid);
  // No call failed half-way through the close.
  for (const LogEntry& entry : source.Log()) EXPECT_NE(entry.level, "Error") << entry.message;
}

// The SQLite driver ignores the statement timeout; this view never ends by itself, and the
// library stops it after "QueryTimeout" seconds.
TEST_F(ConcurrentCloseTest, CloseWaitsForAReadThatHangsUntilItTimesOut) {
  db_->Execute({R"(CREATE VIEW "Endless" AS SELECT '2024-03-01 00:00:00' AS "TIME", x AS "A" FROM
                  (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c)
                   SELECT max(x) AS x FROM c))"});
  DataSource source(*db_);
  source.Set("Tables", "Endless");
  source.Set("QueryTimeout", "2");
  ASSERT_EQ(source.Open(), kOk);
  const orsel2_connection c = source.connection();
  orsel2_tag tag = source.Tag("Endless", "A");
  source.ClearLog();

  orsel2_result read = kOk;
  std::thread reader([&] {
    orsel2_vector values = nullptr;
    read = orsel2_connectionReadCurrentData(c, &tag, 1, &values);
    orsel2_vectorFree(values);
  });
  // The read is under way once its statement is in the log.
  while (source.Messages("RetrieveVecData: Executing query: ").empty())
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(orsel2_connectionClose(c), kOk);
  // The close returned only after the read had ended: its failure is in the log already.
  const std::vector<std::string> errors = source.Messages("Exception caught: ");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].starts_with("Query timed out after 2 s.")) << errors[0];
  reader.join();
  EXPECT_EQ(read, kFailed);
  orsel2_vector values = nullptr;
  EXPECT_EQ(orsel2_connectionReadCurrentData(c, &tag, 1, &values), kInvalid);
}

}  // namespace
}  // namespace dalvex::testing
