// A data source as a host meets it: a configuration file, a connection opened through the
// exported functions, the values that come back, and the entries of the data source's log.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "../database/database_test_support.h"
#include "orsel2.h"
#include "support/temp_folder.h"

namespace dalvex::testing {

// Where the tests' rows begin: 2024-03-01 00:00:00 UTC.
inline constexpr std::int32_t kT0 = 1709251200;

// One vector element as the host sees it.
using Value = std::variant<std::monostate, std::string, float>;
using Row = std::vector<Value>;

inline Value F(float number) { return number; }
inline Value S(std::string text) { return text; }
inline const Value kNull{};

// Prints a row in failure messages, e.g. [null, "x", 2.5].
std::string Describe(const Row& row);

struct VectorFree {
  void operator()(orsel2_vector vector) const { orsel2_vectorFree(vector); }
};
using VectorPtr = std::unique_ptr<orsel2_vector_object, VectorFree>;

// The text of a string the library handed out, which is then freed.
std::string TakeString(orsel2_string string);
// The calling thread's last error (orsel2_getLastError).
std::string LastError();
// The elements of a vector the library handed out; fails the test on any error.
Row Elements(orsel2_vector vector);
// A vector with these elements; null elements are never set.
VectorPtr MakeVector(const Row& row);

// "2024-03-01 00:00:00" for 1709251200, in UTC.
std::string UtcText(std::int64_t seconds);

// One entry of a log file.
struct LogEntry {
  std::string level;    // "Debug", "Error", ...
  std::string context;  // empty when the entry has none
  std::string detail;   // e.g. "NodeName:Tank"
  std::string message;
  std::uint64_t thread_id = 0;  // after "TID:"
};
std::vector<LogEntry> ParseLog(const std::string& text);

// A configuration file written for one database, and the connection opened on it. Starts from
// settings that name every key the tests rely on: direct-mode and lookup-table settings empty,
// time column "TIME", the kind's dialect and identifier quotes (TestDatabase::sql_settings),
// times in UTC, the database's schema (PostgreSQL, MariaDB) and Debug logging.
class DataSource {
 public:
  explicit DataSource(const TestDatabase& db);
  ~DataSource();  // closes the connection
  DataSource(const DataSource&) = delete;
  DataSource& operator=(const DataSource&) = delete;

  // Replaces the value of `key`, or adds it.
  void Set(const std::string& key, const std::string& value);
  // A node definition element, e.g. `BatchNode` with its attributes, written after the
  // settings.
  void AddDefinition(const std::string& element,
                     const std::vector<std::pair<std::string, std::string>>& attributes);
  // The lookup-table node on a table "Lookup" with the columns "TagName", "HTable", "HColumn"
  // and "Writeable" (no process columns).
  void UseLookupTable();
  // Writes the file and opens the data source; connection() is the handle after success.
  orsel2_result Open();
  orsel2_connection connection() const { return connection_; }
  void Close();

  std::vector<std::string> NodeNames() const;
  // The node of that name; null (and a failure) when there is none.
  orsel2_node Node(std::string_view name) const;
  std::vector<std::string> TagNames(std::string_view node) const;
  orsel2_tag Tag(std::string_view node, std::string_view tag) const;

  std::string LogPath() const;
  std::vector<LogEntry> Log() const;
  // Empties the log file, so that Log() shows only what follows.
  void ClearLog() const;
  // The messages that begin with `prefix`, the prefix taken off, in log order.
  std::vector<std::string> Messages(std::string_view prefix) const;

  // Element-wise results of the data calls; each call must return ORSEL2_OK.
  Row ReadCurrent(const std::vector<orsel2_tag>& tags) const;
  std::vector<Row> ReadHistory(const std::vector<orsel2_tag>& tags, std::int32_t start,
                               std::int32_t step, std::uint32_t count) const;
  orsel2_result Write(const std::vector<orsel2_tag>& tags, std::int32_t time, const Row& row) const;

  static constexpr const char* kName = "Plant";

 private:
  ScopedDataFolder folder_;
  std::vector<std::pair<std::string, std::string>> settings_;
  std::vector<std::string> definitions_;  // whole elements
  orsel2_connection connection_ = nullptr;
};

// A EveryDatabaseTest whose times format in UTC unless a test says otherwise.
class ConnectionTest : public EveryDatabaseTest {
 protected:
  ScopedEnv tz_{"TZ", "UTC"};
};

}  // namespace dalvex::testing
