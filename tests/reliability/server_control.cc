/*
 * Drives the test servers from outside the library. PostgreSQL goes through pg_ctl on the data
 * folder named by DALVEX_TEST_DIR. MariaDB is stopped by signalling the pid in its pid file,
 * relaunched detached, and polled with mariadb-admin ping until it answers. Each helper reports
 * trouble through gtest assertions instead of exceptions. NamedConnectionString and
 * BackendsOfSchema work as a pair: the first tags sessions with an application_name equal to the
 * schema, and the second finds those sessions' server pids in pg_stat_activity. ServerAnswers lets
 * a teardown decide whether a server must be started again.
 */
#include "server_control.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "database/result_set.h"
#include "support/run_program.h"

namespace dalvex::testing {
namespace {

// The argv is built in order: an optional runuser prefix, pg_ctl itself, the data folder and wait
// options, then the caller's action.
void PgCtl(const std::vector<std::string>& arguments) {
  const char* folder = std::getenv("DALVEX_TEST_DIR");
  ASSERT_NE(folder, nullptr) << "DALVEX_TEST_DIR is unset: start scripts/testdb";
  std::vector<std::string> argv;
  if (::geteuid() == 0) argv = {"runuser", "-u", "postgres", "--"};
  argv.push_back("/usr/lib/postgresql/15/bin/pg_ctl");
  // -w waits for the start or stop to complete and -t 60 caps that wait at 60 s, so the 90 s limit
  // on RunProgram below lies beyond pg_ctl's own timeout.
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

void StopMariaDb() {
  const char* pid_file = std::getenv("DALVEX_TEST_MARIADB_PID_FILE");
  ASSERT_NE(pid_file, nullptr) << "DALVEX_TEST_MARIADB_PID_FILE is unset: start scripts/testdb";
  pid_t pid = 0;
  // pid stays 0 when the file is missing or unreadable, and the next assertion catches that.
  std::ifstream(pid_file) >> pid;
  ASSERT_GT(pid, 0) << pid_file;
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  // Signal 0 only probes whether the process still exists; the loop polls for up to 600 × 100 ms =
  // 60 s.
  for (int i = 0; i < 600 && ::kill(pid, 0) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_NE(::kill(pid, 0), 0) << "MariaDB did not stop";
}

void StartMariaDb() {
  const char* cnf = std::getenv("DALVEX_TEST_MARIADB_CNF");
  const char* folder = std::getenv("DALVEX_TEST_DIR");
  ASSERT_NE(cnf, nullptr) << "DALVEX_TEST_MARIADB_CNF is unset: start scripts/testdb";
  ASSERT_NE(folder, nullptr);
  // Detached as scripts/testdb starts it, so that it outlives this test and holds no pipe of it.
  const ProgramResult started = RunProgram(
      {"sh", "-c",
       fmt::format("setsid mariadbd --defaults-file='{}' </dev/null >>'{}/mariadb.log' 2>&1 &", cnf,
                   folder)});
  // This exit code belongs to the shell that backgrounds mariadbd, so 0 only means the launch was
  // issued; the ping loop below is what proves the server ready.
  ASSERT_EQ(started.exit_code, 0) << started.err;
  // Up to 600 pings, each allowed a 1 s connect timeout and followed by a 100 ms pause.
  for (int i = 0; i < 600; ++i) {
    const ProgramResult ping = RunProgram(
        {"mariadb-admin", fmt::format("--defaults-file={}", cnf), "--connect-timeout=1", "ping"});
    if (ping.exit_code == 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  FAIL() << "MariaDB did not start, see " << folder << "/mariadb.log";
}

std::string NamedConnectionString(const TestDatabase& db) {
  std::string text = db.connection_string();
  const std::string setting = fmt::format("SET search_path TO {}", db.schema());
  // The SET is inserted right after the search_path setting, so "SET search_path TO s1" becomes
  // "SET search_path TO s1;SET application_name TO 's1'". When the setting is absent, EXPECT_NE is
  // non-fatal and the text comes back unchanged.
  const std::size_t at = text.find(setting);
  EXPECT_NE(at, std::string::npos) << text;
  if (at != std::string::npos)
    text.insert(at + setting.size(), fmt::format(";SET application_name TO '{}'", db.schema()));
  return text;
}

std::vector<int> BackendsOfSchema(Session& session, const std::string& schema) {
  std::vector<int> pids;
  ResultSet rows(session);
  // Matches application_name exactly, so it finds every session opened with NamedConnectionString
  // for this schema.
  rows.Open(fmt::format("SELECT pid FROM pg_stat_activity WHERE application_name = '{}'", schema));
  for (; !rows.IsEOF(); rows.MoveNext()) {
    pids.push_back(static_cast<int>(rows.Value(0).integer));
  }
  return pids;
}

// Any std::exception from Execute, such as a refused connect, counts as the server not answering.
bool ServerAnswers(const TestDatabase& db) {
  try {
    Execute(db.connection_string(), {"SELECT 1"});
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace dalvex::testing
