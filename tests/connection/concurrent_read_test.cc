// Several host threads reading one connection at once, more threads than pooled sessions.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <vector>

#include "connection_test_support.h"
#include "platform/thread_id.h"

namespace dalvex::testing {
namespace {

class ConcurrentReadTest : public ConnectionTest {};
DALVEX_ON_EVERY_DATABASE(ConcurrentReadTest);

TEST_P(ConcurrentReadTest, ThreadsSharingASmallPoolEachGetTheirOwnResults) {
  // Table Tk holds k * 10 + i at kT0 + i * 60 for i < 5.
  for (int k = 1; k <= 2; ++k) {
    db_->Execute({fmt::format(R"(CREATE TABLE "T{}" ("TIME" TIMESTAMP, "V" FLOAT))", k)});
    for (int i = 0; i < 5; ++i) {
      db_->Execute({fmt::format(R"(INSERT INTO "T{}" VALUES ('{}', {}))", k, UtcText(kT0 + i * 60),
                                k * 10 + i)});
    }
  }
  DataSource source(*db_);
  source.Set("Tables", "T1|T2");
  // Opening connects one session; the other connects on first use, the only connect that can
  // then still run, so no two connects ever overlap (unixODBC's connect is not thread-safe).
  source.Set("DatabaseConnectionPoolSize", "2");
  source.Set("LogLevel", "2");
  ASSERT_EQ(source.Open(), ORSEL2_OK);
  const orsel2_tag t1 = source.Tag("T1", "V");
  const orsel2_tag t2 = source.Tag("T2", "V");

  std::vector<std::thread> threads;
  for (int thread = 0; thread < 4; ++thread) {
    threads.emplace_back([&, thread] {
      for (int i = 0; i < 10; ++i) {
        // Each thread asks in its own order and at its own start, so no two answers are alike.
        const std::int32_t start = kT0 + ((thread + i) % 4) * 60;
        const float offset = static_cast<float>((thread + i) % 4);
        if (thread % 2 == 0) {
          EXPECT_EQ(source.ReadCurrent({t2, t1}), (Row{F(24), F(14)}));
          EXPECT_EQ(source.ReadHistory({t1, t2}, start, 60, 2),
                    (std::vector<Row>{{F(10 + offset), F(20 + offset)},
                                      {F(11 + offset), F(21 + offset)}}));
        } else {
          EXPECT_EQ(source.ReadHistory({t2}, start, 0, 1), (std::vector<Row>{{F(20 + offset)}}));
          EXPECT_EQ(source.ReadCurrent({t1, t1}), (Row{F(14), F(14)}));
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const LogEntry& entry : source.Log()) EXPECT_NE(entry.level, "Error") << entry.message;
}

// At Debug every statement of every call is in the log, under the thread that sent it, however
// alike the statements and however close together.
TEST_P(ConcurrentReadTest, EightThreadsAtDebugLeaveEveryStatementUnderTheirOwnThreadId) {
  db_->Execute({R"(CREATE TABLE "T1" ("TIME" TIMESTAMP, "V" FLOAT))",
                fmt::format(R"(INSERT INTO "T1" VALUES ('{}', 1))", UtcText(kT0))});
  DataSource source(*db_);
  source.Set("Tables", "T1");
  source.Set("DatabaseConnectionPoolSize", "2");
  ASSERT_EQ(source.Open(), ORSEL2_OK);
  const orsel2_tag tag = source.Tag("T1", "V");
  const auto statements = [&] {
    std::map<std::uint64_t, int> by_thread;
    for (const LogEntry& entry : source.Log())
      if (entry.message.find("Executing query: ") != std::string::npos)
        ++by_thread[entry.thread_id];
    return by_thread;
  };
  source.ClearLog();
  ASSERT_EQ(source.ReadCurrent({tag}), Row{F(1)});
  const std::map<std::uint64_t, int> one_read = statements();
  ASSERT_EQ(one_read.size(), 1u);
  const int per_read = one_read.begin()->second;

  constexpr int kThreads = 8;
  constexpr int kReads = 5;
  source.ClearLog();
  std::vector<std::uint64_t> thread_ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      thread_ids[t] = platform::CurrentThreadId();
      for (int i = 0; i < kReads; ++i) EXPECT_EQ(source.ReadCurrent({tag}), Row{F(1)});
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::map<std::uint64_t, int> expected;
  for (const std::uint64_t id : thread_ids) expected[id] = kReads * per_read;
  EXPECT_EQ(statements(), expected);
  EXPECT_EQ(source.Messages("The entry of "), std::vector<std::string>{});
}

}  // namespace
}  // namespace dalvex::testing
