// Counts the statements that a PostgreSQL server ran for one call. The server logs every
// query string of a role with log_statement = all (a setting of the role, so that it holds from
// each session's start and no other session is logged); a session of that role runs a marker
// statement before and after the call, and the entries between the two markers in the server's
// log are the call's. pg_stat_statements would count as well, but needs a preload and so a
// restart of the server; the log also shows what each statement was.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace dalvex {
class Session;
}

namespace dalvex::bench {

struct StatementCounts {
  // Query strings the server received: a simple query or an execute of the extended protocol;
  // each costs a round trip unless the driver sends several before it waits for an answer.
  int messages = 0;
  int total = 0;             // statements in them
  int timeout_settings = 0;  // SET statement_timeout: the driver's wrapping of a query timeout
  int catalog = 0;           // the driver's queries of the system catalog
};

class StatementCounter {
 public:
  // The role NAME (with PASSWORD) is made a superuser that logs every statement, through
  // `admin`, a session of another superuser. `connection` is an ODBC connection string of the
  // server without credentials (a DSN).
  StatementCounter(Session& admin, const std::string& connection, const std::string& name,
                   const std::string& password, const std::string& server_log);
  ~StatementCounter();

  // A connection string of the counted role for `connection`, with credentials.
  std::string Connection(const std::string& connection) const;

  // The statements that the server ran from the counted role while `call` ran, the second
  // time: the first warms the connection up.
  StatementCounts Count(const std::function<void()>& call);

 private:
  std::string credentials_;
  std::string server_log_;
  std::unique_ptr<Session> marker_;
  int marks_ = 0;
};

}  // namespace dalvex::bench
