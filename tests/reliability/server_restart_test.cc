// A PostgreSQL server that restarts under a connection: stale sessions of the pool are
// connected anew without failing the host's reads, and the log keeps the cause of an outage.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "connection/connection_test_support.h"
#include "server_control.h"

namespace dalvex::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kLost = "The connection to the database was lost: ";

std::string ReadWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

class ServerRestartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DALVEX_REQUIRE_PG(server);
    db_ = TestDatabase::Create(TestDatabase::Kind::kPostgres);
    ASSERT_NE(db_, nullptr);
    // Each read of "Slow" holds its session a moment, so that concurrent reads connect every
    // session of the pool.
    db_->Execute({R"(CREATE TABLE "Tank" ("TIME" TIMESTAMP, "A" FLOAT))",
                  R"(INSERT INTO "Tank" VALUES ('2024-03-01 00:00:00', 4))",
                  R"(CREATE VIEW "Slow" AS SELECT "TIME", "A" FROM "Tank", pg_sleep(0.3))"});
    source_ = std::make_unique<DataSource>(*db_);
    source_->Set("Tables", "Slow|Tank");
    source_->Set("DSN", NamedConnectionString(*db_));
  }
  void TearDown() override {
    // A failed test must not leave the server down for the tests after it.
    if (db_ != nullptr && !ServerAnswers(*db_)) StartPostgres();
  }
  orsel2_result Read(orsel2_tag tag) const {
    orsel2_vector values = nullptr;
    const orsel2_result result =
        orsel2_connectionReadCurrentData(source_->connection(), &tag, 1, &values);
    if (values != nullptr) orsel2_vectorFree(values);
    return result;
  }
  // Runs `threads` threads that each call `work` `calls` times; the failed calls.
  int FailuresOf(int threads, int calls, orsel2_tag tag) const {
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
      workers.emplace_back([&] {
        for (int i = 0; i < calls; ++i) failures += Read(tag) != ORSEL2_OK ? 1 : 0;
      });
    }
    for (std::thread& worker : workers) worker.join();
    return failures;
  }

  ScopedEnv tz_{"TZ", "UTC"};
  std::unique_ptr<TestDatabase> db_;
  std::unique_ptr<DataSource> source_;
};

TEST_F(ServerRestartTest, IdlePoolOfStaleSessionsFailsNoRead) {
  source_->Set("DatabaseConnectionPoolSize", "10");
  ASSERT_EQ(source_->Open(), ORSEL2_OK);
  orsel2_tag slow = source_->Tag("Slow", "A");
  ASSERT_EQ(FailuresOf(10, 1, slow), 0);
  ASSERT_EQ(BackendsOfSchema(db_->session(), db_->schema()).size(), 10u);

  db_->session().Close();
  StopPostgres();
  StartPostgres();
  db_->session().Open(db_->connection_string());

  // Ten at once, so that every stale session is borrowed.
  EXPECT_EQ(FailuresOf(10, 2, slow), 0);
  const std::vector<std::string> warnings = source_->Messages(kLost);
  EXPECT_GE(warnings.size(), 1u);
  EXPECT_LE(warnings.size(), 10u);
  std::printf("stale sessions met: %zu of 10, reads failed: 0 of 20\n", warnings.size());
}

// Reads that start once the server answers again all succeed; only those made while it is down
// may fail.
TEST_F(ServerRestartTest, ConcurrentReadsDuringARestartFailOnlyWhileTheServerIsDown) {
  source_->Set("DatabaseConnectionPoolSize", "4");
  ASSERT_EQ(source_->Open(), ORSEL2_OK);
  orsel2_tag tag = source_->Tag("Tank", "A");
  struct Call {
    Clock::time_point start;
    Clock::time_point end;
    bool ok;
  };
  std::atomic<bool> stop{false};
  std::vector<std::vector<Call>> calls(4);
  std::vector<std::thread> workers;
  for (std::vector<Call>& mine : calls) {
    workers.emplace_back([&, list = &mine] {
      while (!stop) {
        const Clock::time_point start = Clock::now();
        const bool ok = Read(tag) == ORSEL2_OK;
        list->push_back({start, Clock::now(), ok});
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  db_->session().Close();
  const Clock::time_point down = Clock::now();
  StopPostgres();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  StartPostgres();
  const Clock::time_point up = Clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  stop = true;
  for (std::thread& worker : workers) worker.join();
  db_->session().Open(db_->connection_string());

  int before = 0, during = 0, failed_during = 0, after = 0, failed_after = 0;
  for (const std::vector<Call>& list : calls) {
    for (const Call& call : list) {
      if (call.start >= up) {
        ++after;
        failed_after += call.ok ? 0 : 1;
      } else if (call.end >= down) {
        // Still running when the server went down (slow under the sanitizers).
        ++during;
        failed_during += call.ok ? 0 : 1;
      } else {
        ++before;
        EXPECT_TRUE(call.ok);
      }
    }
  }
  std::printf("reads before the stop: %d; while down: %d (%d failed); after: %d (%d failed)\n",
              before, during, failed_during, after, failed_after);
  EXPECT_GT(after, 0);
  EXPECT_EQ(failed_after, 0);
}

// Eight threads that keep failing through an outage write thousands of identical entries; the
// entries that name the cause must still be there afterwards, in the log or its backup.
TEST_F(ServerRestartTest, ConcurrentOutageKeepsTheFirstFailureInTheLog) {
  source_->Set("DatabaseConnectionPoolSize", "8");
  ASSERT_EQ(source_->Open(), ORSEL2_OK);
  orsel2_tag tag = source_->Tag("Tank", "A");
  ASSERT_EQ(FailuresOf(8, 1, tag), 0);
  source_->ClearLog();
  const char* seconds_text = std::getenv("DALVEX_OUTAGE_SECONDS");
  const int outage_seconds = seconds_text != nullptr ? std::atoi(seconds_text) : 6;

  std::atomic<bool> stop{false};
  std::atomic<int> reads{0}, failures{0};
  std::vector<std::thread> workers;
  db_->session().Close();
  StopPostgres();
  for (int t = 0; t < 8; ++t) {
    workers.emplace_back([&] {
      while (!stop) {
        ++reads;
        failures += Read(tag) != ORSEL2_OK ? 1 : 0;
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::seconds(outage_seconds));
  stop = true;
  for (std::thread& worker : workers) worker.join();
  StartPostgres();
  db_->session().Open(db_->connection_string());

  const std::string log =
      ReadWholeFile(source_->LogPath() + ".bak") + ReadWholeFile(source_->LogPath());
  std::printf("%d reads in %d s, %d failed; log and backup hold %zu bytes\n", reads.load(),
              outage_seconds, failures.load(), log.size());
  EXPECT_GT(failures.load(), 0);
  // The first failure of each thread: its stale session, then the refused connect.
  EXPECT_NE(log.find(kLost), std::string::npos);
  EXPECT_NE(log.find("Unable to open database connection"), std::string::npos);
  EXPECT_EQ(Read(tag), ORSEL2_OK);
}

}  // namespace
}  // namespace dalvex::testing
