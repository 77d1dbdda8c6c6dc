// OrselODBCUtl: the database sessions of one connection.
#pragma once

#include <cstdint>
#include <string_view>

#include "database/session_pool.h"
#include "logging/ilogger.h"

namespace dalvex {

// Each Connection owns one. It owns the connection's pool of database sessions and lends them
// connected; it logs its connects to the data source's logger, which must outlive it.
class OrselODBCUtl {
 public:
  explicit OrselODBCUtl(ILogger& logger) : logger_(logger) {}
  ~OrselODBCUtl();  // every lease must have ended
  OrselODBCUtl(const OrselODBCUtl&) = delete;
  OrselODBCUtl& operator=(const OrselODBCUtl&) = delete;

  // Replaces the free sessions by `pool_size` unopened ones with the query timeout (seconds).
  // With a size below 1 the pool stays empty and every borrow raises orsel_error.
  void FillPool(std::int32_t pool_size, std::uint32_t query_timeout);

  // Borrows a session (waiting while all are lent) and connects it unless it is still open.
  // Raises orsel_error with the driver's text when the database layer fails to connect, and
  // "Could not connect to data source." when the driver declines without an error, so that
  // the lease returned always holds an open session. The password appears in no log entry and
  // no message. kAlways closes a session that is still connected and connects it anew.
  enum class Reconnect { kIfClosed, kAlways };
  SessionLease OpenDBConnection(std::string_view dsn, std::string_view user,
                                std::string_view password,
                                Reconnect reconnect = Reconnect::kIfClosed);

  SessionPool& pool() { return pool_; }

 private:
  ILogger& logger_;
  SessionPool pool_;
};

}  // namespace dalvex
