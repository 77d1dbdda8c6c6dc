// OrselODBCUtl: the database utility of one configuration, which is also its logger.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/values.h"
#include "database/result_set.h"
#include "database/retrieval_query.h"
#include "database/row_walker.h"
#include "database/session_pool.h"
#include "logging/orsel_utl.h"

namespace dalvex {

// Each Configuration owns one. It logs like OrselUtl and owns the pool of database sessions of
// its connection; the retrievals run queries and hand their rows to a RowPlacement.
class OrselODBCUtl : public OrselUtl {
 public:
  OrselODBCUtl(std::string_view data_source, std::int64_t size_limit = kDefaultLogFileSize,
               std::int32_t log_level = kDefaultLogLevel);
  ~OrselODBCUtl() override;  // every lease must have ended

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

  // Runs the main statement and places its first row at sample 0; an empty result places
  // nothing. Raises orsel_error when the statement gives no result or fewer columns than the
  // placement needs; driver failures raise DatabaseError. Every entry is logged with `context`.
  static void RetrieveVecData(ILogger& logger, const QuerySpec& query, RowPlacement& placement,
                              std::string_view context);

  // Sample 0 from the initial statement (as RetrieveVecData); samples 1 on from the main
  // statement, whose column 0 holds each row's time, walked over query.sample_times by
  // WalkRows. Needs at least one sample time.
  static void RetrieveMatData(ILogger& logger, const QuerySpec& query, RowPlacement& placement,
                              bool use_local_time, std::string_view context);

  // Converts one field of the current row into element `element` of `vector`: numbers to
  // floats, texts and timestamps to UTF-8 texts (timestamps read as local time when
  // `use_local_time` is set, else as UTC, and written in local time), NULL to null. A value
  // that cannot be converted becomes null and leaves an Error entry.
  static void UpdateVectorFromField(ILogger& logger, ResultSet& result, std::uint16_t column,
                                    orsel2_vector_object& vector, std::uint64_t element,
                                    bool use_local_time);

 private:
  SessionPool pool_;
};

}  // namespace dalvex
