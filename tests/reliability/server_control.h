// Stopping, starting and freezing the PostgreSQL and MariaDB servers of scripts/testdb from a
// test.
#pragma once

#include <string>
#include <vector>

#include "database/database_test_support.h"

namespace dalvex::testing {

// pg_ctl on the test server's data folder (as the postgres user when the tests run as root).
// Fails the test when pg_ctl fails.
void StopPostgres();
void StartPostgres();  // returns once the server accepts connections

// The MariaDB server, stopped as scripts/testdb stops it (SIGTERM, waiting for the end) and
// started again with its own option file. Fail the test when that fails.
void StopMariaDb();
void StartMariaDb();  // returns once the server accepts connections

// Whether the server of `db` answers a statement now; a test that stops it starts it again
// when it does not, so that a failure leaves no server down for the tests after it.
bool ServerAnswers(const TestDatabase& db);

// The connection string of `db` with the sessions named after its schema, so that
// BackendsOfSchema finds them.
std::string NamedConnectionString(const TestDatabase& db);

// The server processes that serve sessions opened with NamedConnectionString(db).
std::vector<int> BackendsOfSchema(Session& session, const std::string& schema);

}  // namespace dalvex::testing
