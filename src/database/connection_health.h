// Whether a session's connection still reaches its server, for the sessions that waited in the
// pool or failed: a server that restarted or went away leaves them connected in name only.
#pragma once

#include "database/session.h"

namespace dalvex {

class DatabaseError;

// The driver's own verdict (SQL_ATTR_CONNECTION_DEAD) on the open `session`: true when it says
// the connection is gone. It can tell what the diagnostics of a failure do not say, as when a
// proxy reports the loss of its server under a general SQLSTATE, or when the statement watchdog
// cut the connection off at its timeout. False for a closed session and for a driver that
// cannot say. Never throws.
bool ConnectionDead(Session& session) noexcept;

// Whether the open `session` still answers: the driver does not report it dead and, when
// `round_trip`, the server answers "SELECT 1" under the session's query timeout. Any answer
// counts, a refusal of the statement too (a server without FROM-less selects); only a failure
// that says the connection is lost, or a timeout, does not. Never throws.
bool StillConnected(Session& session, bool round_trip) noexcept;

// Whether `error`, raised by a call on `session`, lost the connection: its diagnostics say so
// (DatabaseError::IsConnectionLost), the driver reports the connection dead, the statement
// watchdog cut the call off from a server that did not answer in time
// (Session::ServerStoppedAnswering), or the call timed out and the connection, still open, no
// longer answers a round trip. A timeout on a connection that still answers (the driver stopped
// a slow statement, or the watchdog cancelled an embedded database's statement) is no loss:
// running it again would only double the wait. Never throws.
bool ConnectionLostBy(const DatabaseError& error, Session& session) noexcept;

}  // namespace dalvex
