/*
 * Tells whether a session's connection still reaches its server, from the diagnostics of a caught
 * error, the driver's connection-dead attribute and a "SELECT 1" round trip, tried in that order
 * of cost. ConnectionLostBy builds on ConnectionDead and StillConnected, and each function catches
 * what its calls raise, so no check throws.
 */
#include "database/connection_health.h"

#include "database/database_error.h"
#include "database/session_handles.h"

namespace dalvex {

bool ConnectionDead(Session& session) noexcept {
  if (!session.IsOpen()) return false;
  // Preset to false, so a driver that succeeds without writing the attribute counts as alive.
  SQLUINTEGER dead = SQL_CD_FALSE;
  SQLHDBC connection = odbc::ConnectionOf(session);
  try {
    // Watched: a driver may answer it with a round trip (a ping).
    const SQLRETURN rc = odbc::WatchedUnchecked(session, SQL_NULL_HSTMT, "SQLGetConnectAttrW", [&] {
      return SQLGetConnectAttrW(connection, SQL_ATTR_CONNECTION_DEAD, &dead, SQL_IS_UINTEGER,
                                nullptr);
    });
    // A failed call means the driver cannot say, which gives false.
    return odbc::Succeeded(rc) && dead == SQL_CD_TRUE;
  } catch (const DatabaseError&) {
    return true;  // the watchdog cut it off: no answer in time
  }
}

namespace {

bool TimedOut(const DatabaseError& error) {
  return error.HasSqlState("HYT00") || error.HasSqlState("HYT01");
}

}  // namespace

bool StillConnected(Session& session, bool round_trip) noexcept {
  // The driver's verdict comes first, so a dead connection costs no round trip.
  if (!session.IsOpen() || ConnectionDead(session)) return false;
  if (!round_trip) return true;
  try {
    session.ExecuteSQL("SELECT 1");
    return true;
  } catch (const DatabaseError& error) {
    if (error.IsConnectionLost() || TimedOut(error)) return false;
    // Any other refusal proves the server answered, unless the driver now reports the connection
    // dead.
    return !ConnectionDead(session);
  } catch (...) {
    return false;
  }
}

bool ConnectionLostBy(const DatabaseError& error, Session& session) noexcept {
  if (error.IsConnectionLost()) return true;
  // Tested before IsOpen, so a call the watchdog cut off counts as a loss even on a session no
  // longer open.
  if (TimedOut(error) && session.ServerStoppedAnswering()) return true;
  if (!session.IsOpen()) return false;
  if (ConnectionDead(session)) return true;
  // The round trip runs only for a timeout on an open connection that the driver does not report
  // dead.
  return TimedOut(error) && !StillConnected(session, /*round_trip=*/true);
}

}  // namespace dalvex
