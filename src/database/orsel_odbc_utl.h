// OrselODBCUtl: the database sessions of one connection.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

  // Further connection strings or data-source names, each read as the DSN is, that a connect
  // tries in this order when the DSN fails. Set before anything is opened.
  void SetFallbackConnections(std::vector<std::string> fallbacks) {
    fallbacks_ = std::move(fallbacks);
  }

  // A pooled session that waited at least this long is asked for a round trip before a
  // kIfStale borrow trusts it; a shorter wait only asks the driver.
  static constexpr std::chrono::seconds kRoundTripAfterIdle{1};

  // Borrows a session (waiting while all are lent) and connects it unless it is still open.
  // kAlways closes a session that is still connected and connects it anew; kIfStale does so
  // when the session no longer reaches its server (StillConnected, connection_health.h), which
  // a write asks before its statement, since it is never run twice.
  //
  // Connecting tries the DSN and then the fallbacks, starting with the one that connected last
  // time. Raises orsel_error with the driver's text of each failed attempt when none connects,
  // and "Could not connect to data source." when the drivers declined without an error, so
  // that the lease returned always holds an open session. The password appears in no log entry
  // and no message.
  enum class Reconnect { kIfClosed, kIfStale, kAlways };
  SessionLease OpenDBConnection(std::string_view dsn, std::string_view user,
                                std::string_view password,
                                Reconnect reconnect = Reconnect::kIfClosed);

  // Whether a connect has more than one connection string to choose from.
  bool HasFallbacks() const { return !fallbacks_.empty(); }

  // Takes note that `session`, lent by this pool, lost its server (ConnectionLostBy,
  // connection_health.h): the free sessions opened by the same connection string are cut off,
  // and when that string is the one tried first, the next one is from now on, so that neither
  // a retry nor the next connect waits on a server that stopped answering.
  void ServerLost(const Session& session, std::string_view dsn, std::string_view user,
                  std::string_view password);

  SessionPool& pool() { return pool_; }

 private:
  // Connects the unopened session of `lease`, trying the connection strings in turn.
  void Connect(SessionLease& lease, std::string_view dsn, std::string_view user,
               std::string_view password);

  ILogger& logger_;
  SessionPool pool_;
  std::vector<std::string> fallbacks_;
  // The connection string that connected last: 0 the DSN, i the fallback i - 1.
  std::atomic<std::size_t> preferred_{0};
};

}  // namespace dalvex
