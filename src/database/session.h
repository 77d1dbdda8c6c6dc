// Session: one ODBC connection, used by one thread at a time (the holder of its lease).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace dalvex {

// Created unopened; Open connects, Close disconnects and leaves the object reusable. Every
// operation that ODBC reports as failed raises DatabaseError; none of them is thread-safe.
class Session {
 public:
  Session();
  ~Session();  // closes
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Connects with a complete ODBC connection string (UTF-8), never showing a driver dialog;
  // read-write, with the driver's own cursors. An open session is closed first. Returns false
  // when the driver declined without an error.
  bool Open(std::string_view connection_string);
  // True while the session holds a connection.
  bool IsOpen() const;
  // Disconnects; an open transaction is rolled back. Never throws.
  void Close() noexcept;

  // Whether the statement watchdog cut the session off from its server because the server did
  // not answer a call in time (rather than cancelling a local statement). Until the next Open.
  bool ServerStoppedAnswering() const;
  // Cuts an open session off from its server now (from any thread, while nobody runs a call on
  // it): it counts as closed from then on, and closing it no longer waits on the server. For an
  // idle session whose server stopped answering another session.
  void CutOff() noexcept;

  // Which of its owner's connection strings opened the session; the owner's to set.
  std::size_t route() const { return route_; }
  void set_route(std::size_t route) { route_ = route; }

  // Applied to every statement run later on this session; 0 means no limit.
  void SetQueryTimeout(std::uint32_t seconds) { query_timeout_ = seconds; }
  std::uint32_t QueryTimeout() const { return query_timeout_; }

  // Turns autocommit off until CommitTrans or Rollback, which turn it back on.
  void BeginTrans();
  void CommitTrans();
  // Also turns autocommit back on when the rollback itself fails, then raises.
  void Rollback();

  // Runs a statement whose rows, if any, are not wanted. "No rows affected" is no error.
  void ExecuteSQL(std::string_view statement);

  // True while connected to a driver without wide statement calls, whose statements go as
  // UTF-8 bytes through the narrow call.
  bool NarrowStatements() const;

  // True while connected to a server that reads a backslash in a string literal as an escape,
  // so that literals must double it: a MySQL-family server whose session does not run with
  // NO_BACKSLASH_ESCAPES. Learnt once on connecting.
  bool BackslashEscapes() const;

  // The server's name as the driver reports it (SQL_DBMS_NAME), learnt once on connecting;
  // empty when the driver does not say.
  const std::string& DbmsName() const { return dbms_name_; }

  // The driver's answer to SQLGetInfoW for `info_type` (SQL_DBMS_NAME and the like) as text.
  std::string GetInfoText(std::uint16_t info_type);

  struct Handles;

 private:
  // The ODBC side, for the database layer's own files (session_handles.h).
  friend struct SessionAccess;
  std::unique_ptr<Handles> handles_;
  std::uint32_t query_timeout_ = 0;
  std::string dbms_name_;
  std::size_t route_ = 0;
};

}  // namespace dalvex
