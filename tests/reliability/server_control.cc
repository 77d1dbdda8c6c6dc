#include "server_control.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "database/result_set.h"
#include "support/run_program.h"

namespace dalvex::testing {
namespace {

void PgCtl(const std::vector<std::string>& arguments) {
  const char* folder = std::getenv("DALVEX_TEST_DIR");
  ASSERT_NE(folder, nullptr) << "DALVEX_TEST_DIR is unset: start scripts/testdb";
  std::vector<std::string> argv;
  if (::geteuid() == 0) argv = {"runuser", "-u", "postgres", "--"};
  argv.push_back("/usr/lib/postgresql/15/bin/pg_ctl");
  argv.insert(argv.end(), {"-D", std::string(folder) + "/pg-data", "-w", "-t", "60"});
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const ProgramResult result = RunProgram(argv, std::chrono::seconds(90));
  ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
}

}  // namespace

void StopPostgres() { PgCtl({"-m", "fast", "stop"}); }

void StartPostgres() {
  const char* folder = std::getenv("DALVEX_TEST_DIR");
  ASSERT_NE(folder, nullptr);
  PgCtl({"-l", std::string(folder) + "/postgres.log", "start"});
}

std::string NamedConnectionString(const TestDatabase& db) {
  std::string text = db.connection_string();
  const std::string setting = fmt::format("SET search_path TO {}", db.schema());
  const std::size_t at = text.find(setting);
  EXPECT_NE(at, std::string::npos) << text;
  if (at != std::string::npos)
    text.insert(at + setting.size(), fmt::format(";SET application_name TO '{}'", db.schema()));
  return text;
}

std::vector<int> BackendsOfSchema(Session& session, const std::string& schema) {
  std::vector<int> pids;
  ResultSet rows(session);
  rows.Open(fmt::format("SELECT pid FROM pg_stat_activity WHERE application_name = '{}'", schema));
  for (; !rows.IsEOF(); rows.MoveNext()) {
    pids.push_back(static_cast<int>(rows.Value(0).integer));
  }
  return pids;
}

}  // namespace dalvex::testing
