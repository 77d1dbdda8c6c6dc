// Data calls that fail: the result, the host's out arguments, and what the log says.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>

#include "connection_test_support.h"
#include "database/database_error.h"
#include "database/result_set.h"
#include "platform/lenient_text.h"

namespace dalvex::testing {
namespace {

template <typename Handle>
Handle Sentinel() {
  return reinterpret_cast<Handle>(static_cast<uintptr_t>(0x5A));
}

class FailedReadTest : public ConnectionTest {
 protected:
  void SetUp() override {
    ConnectionTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Create();
    source_ = std::make_unique<DataSource>(*db_);
    source_->Set("Tables", "Gone");
    ASSERT_EQ(source_->Open(), ORSEL2_OK);
    tag_ = source_->Tag("Gone", "A");
  }
  void Create() {
    db_->Execute({R"(CREATE TABLE "Gone" ("TIME" TIMESTAMP, "A" FLOAT))",
                  R"(INSERT INTO "Gone" VALUES ('2024-03-01 00:00:00', 4))"});
  }
  // The text and native code the driver gives for `statement`, run on the test's own session.
  std::string DriverFailure(const std::string& statement) {
    try {
      ResultSet result(db_->session());
      result.Open(statement);
    } catch (const DatabaseError& error) {
      return fmt::format("{}\nError code: {}", TrimWhiteSpace(error.what()),
                         error.records().empty() ? 0 : error.records().front().native_code);
    }
    ADD_FAILURE() << "ran: " << statement;
    return {};
  }
  std::unique_ptr<DataSource> source_;
  orsel2_tag tag_ = nullptr;
};
DALVEX_ON_EVERY_DATABASE(FailedReadTest);

struct FailingCall {
  const char* context;
  // Makes the call; `out` holds the host's out arguments.
  std::function<orsel2_result(orsel2_connection, orsel2_tag, orsel2_vector* out)> call;
};

TEST_P(FailedReadTest, VanishedTableFailsWithTheDriversTextAndLeavesTheResults) {
  db_->Execute({R"(DROP TABLE "Gone")"});
  const FailingCall calls[] = {
      {"ContinuousNode::ReadCurrentData",
       [](orsel2_connection c, orsel2_tag t, orsel2_vector* out) {
         return orsel2_connectionReadCurrentData(c, &t, 1, out);
       }},
      {"ContinuousNode::ReadHistoricalData",
       [](orsel2_connection c, orsel2_tag t, orsel2_vector* out) {
         return orsel2_connectionReadHistoricalDataEx(c, &t, 1, kT0, 60, 2, out);
       }},
      {"ContinuousNode::WriteHistoricalData",
       [](orsel2_connection c, orsel2_tag t, orsel2_vector*) {
         const VectorPtr values = MakeVector({F(1)});
         return orsel2_connectionWriteHistoricalData(c, &t, 1, kT0, values.get());
       }},
  };
  for (const FailingCall& c : calls) {
    SCOPED_TRACE(c.context);
    orsel2_vector out[2] = {Sentinel<orsel2_vector>(), Sentinel<orsel2_vector>()};
    source_->ClearLog();
    EXPECT_EQ(c.call(source_->connection(), tag_, out), ORSEL2_FAILED);
    const std::string error = LastError();
    EXPECT_EQ(out[0], Sentinel<orsel2_vector>());
    EXPECT_EQ(out[1], Sentinel<orsel2_vector>());

    const std::vector<LogEntry> log = source_->Log();
    std::string statement;
    int sent = 0;
    for (const LogEntry& entry : log) {
      const std::size_t at = entry.message.find("Executing query: ");
      if (at == std::string::npos) continue;
      statement = entry.message.substr(at + 17);
      ++sent;
    }
    ASSERT_FALSE(statement.empty());
    // A missing table is no lost connection: the statement is sent once and nothing warns of a
    // retry.
    EXPECT_EQ(sent, 1);
    std::vector<LogEntry> errors;
    for (const LogEntry& entry : log) {
      EXPECT_NE(entry.level, "Warning") << entry.message;
      if (entry.level == "Error") errors.push_back(entry);
    }
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].context, c.context);
    EXPECT_EQ(errors[0].detail, "NodeName:Gone");
    EXPECT_EQ(errors[0].message, fmt::format("Exception caught: {}\nThe connection was closed.",
                                             DriverFailure(statement)));
    // The host gets the entry the log holds: its message, then its context and node.
    EXPECT_EQ("Exception caught: " + error,
              fmt::format("{}\n[{}] [NodeName:Gone]", errors[0].message, c.context));
  }
  // The data source recovers once the table is back.
  Create();
  EXPECT_EQ(source_->ReadCurrent({tag_}), Row{F(4)});
}

// The host learns why every call failed, whatever the log keeps of it: a LogLevel that keeps
// errors out of the file, and a repeat that the log folds into a count.
TEST_P(FailedReadTest, TheLastErrorDoesNotDependOnWhatTheLogKeeps) {
  source_->Set("LogLevel", "0");
  ASSERT_EQ(source_->Open(), ORSEL2_OK);
  tag_ = source_->Tag("Gone", "A");
  db_->Execute({R"(DROP TABLE "Gone")"});
  source_->ClearLog();
  std::vector<std::string> errors;
  for (int i = 0; i < 2; ++i) {
    orsel2_vector values = nullptr;
    ASSERT_EQ(orsel2_connectionReadCurrentData(source_->connection(), &tag_, 1, &values),
              ORSEL2_FAILED);
    errors.push_back(LastError());
  }
  EXPECT_TRUE(source_->Log().empty());
  EXPECT_NE(errors[0].find("\n[ContinuousNode::ReadCurrentData] [NodeName:Gone]"),
            std::string::npos)
      << errors[0];
  EXPECT_EQ(errors[1], errors[0]);
}

// The session that saw the failure is closed, so the next call connects again: an administrator
// reading the log at Debug finds that connect where it happened, before the statement it was for.
TEST_P(FailedReadTest, ReconnectAfterAFailureStandsBeforeTheNextStatement) {
  db_->Execute({R"(DROP TABLE "Gone")"});
  orsel2_vector values = nullptr;
  ASSERT_EQ(orsel2_connectionReadCurrentData(source_->connection(), &tag_, 1, &values),
            ORSEL2_FAILED);
  source_->ClearLog();
  Create();
  ASSERT_EQ(source_->Write({tag_}, kT0, {F(5)}), ORSEL2_OK);
  std::vector<std::string> seen;
  for (const LogEntry& entry : source_->Log()) {
    if (entry.message == "Connecting..." || entry.message.starts_with("Executing query: INSERT"))
      seen.push_back(entry.message.substr(0, 23));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"Connecting...", "Executing query: INSERT"}));
}

TEST_P(FailedReadTest, NullTagInTheArrayIsAnInvalidArgumentBeforeAnyWork) {
  const orsel2_tag tags[] = {tag_, nullptr};
  const VectorPtr values = MakeVector({F(1), F(2)});
  const orsel2_vector series[] = {values.get()};
  const orsel2_connection c = source_->connection();
  orsel2_vector out[2] = {Sentinel<orsel2_vector>(), Sentinel<orsel2_vector>()};
  source_->ClearLog();
  EXPECT_EQ(orsel2_connectionReadCurrentData(c, tags, 2, out), ORSEL2_INVALID_ARGUMENT);
  EXPECT_EQ(orsel2_connectionReadHistoricalDataEx(c, tags, 2, kT0, 60, 2, out),
            ORSEL2_INVALID_ARGUMENT);
  EXPECT_EQ(orsel2_connectionReadHistoricalData(c, tags, 2, kT0, out), ORSEL2_INVALID_ARGUMENT);
  EXPECT_EQ(orsel2_connectionWriteHistoricalData(c, tags, 2, kT0, values.get()),
            ORSEL2_INVALID_ARGUMENT);
  EXPECT_EQ(orsel2_connectionWriteHistoricalDataEx(c, tags, 2, kT0, 60, 1, series),
            ORSEL2_INVALID_ARGUMENT);
  EXPECT_EQ(out[0], Sentinel<orsel2_vector>());
  EXPECT_EQ(out[1], Sentinel<orsel2_vector>());
  EXPECT_EQ(source_->Log().size(), 0u);
  EXPECT_EQ(source_->ReadCurrent({tag_}), Row{F(4)});
}

}  // namespace
}  // namespace dalvex::testing
