// Many host threads reading and writing through one connection for a while: no call fails and
// the log stays whole. DALVEX_SOAK_SECONDS sets the length (3 s in the test suite; 30 s by hand).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "connection/connection_test_support.h"

namespace dalvex::testing {
namespace {

// Half of these threads write and half read, so 8 of each.
constexpr int kThreads = 16;

int SoakSeconds() {
  const char* text = std::getenv("DALVEX_SOAK_SECONDS");
  // atoi gives 0 for text that is not a number, so zero, negative and non-numeric values all fall
  // back to 3 s.
  return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : 3;
}

class ConcurrentSoakTest : public ConnectionTest {};
DALVEX_ON_EVERY_DATABASE(ConcurrentSoakTest);

TEST_P(ConcurrentSoakTest, SixteenThreadsReadAndWriteWithoutAFailedCall) {
  // WAL lets readers proceed while one writer holds the database, which this mix of sixteen
  // threads needs on SQLite.
  if (db_->kind() == TestDatabase::Kind::kSqlite) db_->Execute({"PRAGMA journal_mode=WAL"});
  db_->Execute({R"(CREATE TABLE "Tank" ("TIME" TIMESTAMP, "A" FLOAT, "B" FLOAT))",
                R"(INSERT INTO "Tank" VALUES ('2024-03-01 00:00:00', 1, 2))"});
  DataSource source(*db_);
  source.Set("Tables", "Tank");
  source.Set("DatabaseConnectionPoolSize", "10");
  ASSERT_EQ(source.Open(), ORSEL2_OK);
  const std::vector<orsel2_tag> tags = {source.Tag("Tank", "A"), source.Tag("Tank", "B")};

  // One shared deadline for all threads, so each stops within one call of the others.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(SoakSeconds());
  std::atomic<int> calls{0}, failures{0};
  std::vector<std::thread> threads;
  // Odd t writes; even t alternates between a current read (even i) and a historical read (odd i).
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
        orsel2_result result = ORSEL2_OK;
        if (t % 2 == 1) {
          // Every writer has times of its own, so no two rows collide.
          const std::int32_t time = kT0 + 60 + t * 1000000 + i;
          const VectorPtr values = MakeVector({F(static_cast<float>(i)), F(static_cast<float>(t))});
          const orsel2_vector row = values.get();
          result = orsel2_connectionWriteHistoricalDataEx(source.connection(), tags.data(),
                                                          static_cast<uint32_t>(tags.size()), time,
                                                          1, 1, &row);
        } else if (i % 2 == 0) {
          orsel2_vector values = nullptr;
          result = orsel2_connectionReadCurrentData(source.connection(), tags.data(),
                                                    static_cast<uint32_t>(tags.size()), &values);
          orsel2_vectorFree(values);
        } else {
          std::vector<orsel2_vector> rows(50, nullptr);
          // Asks for at most 50 rows over the hour (3600 s) from kT0, filling the pre-nulled
          // slots.
          result = orsel2_connectionReadHistoricalDataEx(
              source.connection(), tags.data(), static_cast<uint32_t>(tags.size()), kT0, 3600,
              static_cast<uint32_t>(rows.size()), rows.data());
          for (orsel2_vector row : rows) orsel2_vectorFree(row);
        }
        ++calls;
        if (result != ORSEL2_OK) ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  // Read after every thread has joined, so no entry can still be in the middle of being written.
  const std::vector<LogEntry> log = source.Log();
  std::printf("%s: %d calls in %d s on %d threads, %d failed; %zu log entries\n",
              KindName(db_->kind()).c_str(), calls.load(), SoakSeconds(), kThreads, failures.load(),
              log.size());
  EXPECT_EQ(failures.load(), 0);
  // An entry whose level is not one of these five is reported as torn.
  const std::set<std::string> levels = {"Critical", "Error", "Warning", "Information", "Debug"};
  for (const LogEntry& entry : log) {
    ASSERT_TRUE(levels.count(entry.level)) << "torn entry: " << entry.level << entry.message;
  }
  // Besides the result codes, no exception may have reached the log.
  EXPECT_TRUE(source.Messages("Exception caught: ").empty());
}

}  // namespace
}  // namespace dalvex::testing
