// Configuration: everything the XML file of one data source says.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "config/node_definitions.h"
#include "database/sql_dialect.h"
#include "logging/orsel_utl.h"

namespace dalvex {

// Seconds a statement may run when the file sets no (usable) "QueryTimeout".
constexpr std::int32_t kDefaultQueryTimeout = 20;
// The pause before a read that lost its connection runs again, when the file sets no (usable)
// "ReadRetryDelay": long enough for a proxy or a cluster to notice the loss.
constexpr std::chrono::milliseconds kDefaultReadRetryDelay{300};

// A setting of the file that is not used as written: a key that no setting has, or a value that
// is replaced by a default or read otherwise than it looks. `line` is the line of the `setting`
// element in the file; `message` is the Warning entry the configuration logs for it.
struct SettingProblem {
  std::string key;
  int line = 0;
  std::string message;
};

// Loads "<data folder>/Dalvex_<name>.xml" once, at construction, writing the commented
// default file first when there is none. Afterwards the object is only read, on any thread,
// except that the configuration update flow replaces the credentials and saves.
class Configuration {
 public:
  // An empty name means "Default". Throws orsel_error when the file cannot be written (no file
  // yet), opened or parsed, or when the log refuses its first entry (OrselUtl::LogRefusal: a
  // link or FIFO planted at a file of the log), and std::invalid_argument ("odd length", "invalid
  // hex digit") when "Credentials" is not hex text. Settings it cannot use keep their defaults;
  // definitions it cannot read are logged and left out.
  explicit Configuration(std::string_view data_source);

  // Reads the file of `data_source` as a connection would, for a tool that reports what it
  // configures: writes no default file (a missing one throws orsel_error) and logs nothing.
  struct InspectOnly {};
  Configuration(std::string_view data_source, InspectOnly);

  Configuration(const Configuration&) = delete;
  Configuration& operator=(const Configuration&) = delete;

  // Rewrites the whole file from the fields as a commented template; nothing else of the old
  // file survives. Follows a symbolic link at the file only when the link is this user's or
  // root's (ReplaceFileContents). Throws orsel_error; then the old file is left as it was.
  void Save();

  // Through the data source's logger, with an empty detail.
  void Log(std::int32_t level, std::string_view message, std::string_view context);

  // The data source's logger, which the connection and its nodes write to as well.
  OrselUtl& Logger() { return log_; }
  const OrselUtl& Logger() const { return log_; }

  // As given to the constructor, possibly empty.
  const std::string& DataSourceName() const { return data_source_; }
  const std::string& ConfigurationFilePath() const { return path_; }

  // In the order they were found (a key's line, not its place in the file, orders the unknown
  // keys by name). Each one was also logged at Warning, unless the object only inspects.
  const std::vector<SettingProblem>& SettingProblems() const { return setting_problems_; }

  // Applied to the logger once the whole file has been read.
  std::int64_t LogFileSize() const { return log_file_size_; }
  std::int32_t LogLevel() const { return log_level_; }

  const std::string& Dsn() const { return dsn_; }
  // "FallbackConnections": further connection strings or data-source names, each read as
  // "DSN" is, tried in this order when the DSN does not connect. Trimmed, without empty ones.
  const std::vector<std::string>& FallbackConnections() const { return fallback_list_; }
  // Empty unless the stored credentials decrypted with the right check word.
  const std::string& UserName() const { return user_name_; }
  const std::string& Password() const { return password_; }
  // For the update flow, before Save.
  void SetCredentials(std::string user_name, std::string password);

  // Dialect, punctuation, schema, terminator and "UseLocalTime" (held as 0 or 1).
  const SqlSettings& Sql() const { return sql_; }
  // At least 1.
  std::int32_t PoolSize() const { return pool_size_; }
  std::int32_t QueryTimeout() const { return query_timeout_; }
  // "ReadRetryDelay": how long a read that lost its connection pauses before it runs again.
  std::chrono::milliseconds ReadRetryDelay() const {
    return read_retry_delay_ ? std::chrono::milliseconds(*read_retry_delay_)
                             : kDefaultReadRetryDelay;
  }
  // "ServerSideSampling" 1: historical reads ask the database for one row per sample interval
  // instead of fetching every row of the period.
  bool ServerSideSampling() const { return server_side_sampling_; }
  // "CombineStatements" 1: reads and writes may change their statements' text to need fewer of
  // them (one statement for several tags, several rows in one insert, a first-row limit).
  bool CombineStatements() const { return combine_statements_; }

  // Lookup-table continuous node.
  const std::string& LookupTable() const { return lookup_table_; }
  const std::string& TagNameField() const { return tag_name_field_; }
  const std::string& PdbTableField() const { return pdb_table_field_; }
  const std::string& PdbTagField() const { return pdb_tag_field_; }
  const std::string& HdbTableField() const { return hdb_table_field_; }
  const std::string& HdbTagField() const { return hdb_tag_field_; }
  const std::string& WriteableField() const { return writeable_field_; }
  // Also the time column of direct-mode tables.
  const std::string& TimeField() const { return time_field_; }

  // Legacy batch tables, as written: separated by "|".
  const std::string& BatchTable() const { return batch_table_; }
  const std::string& BatchIdField() const { return batch_id_field_; }
  const std::string& StartTimeField() const { return start_time_field_; }
  const std::string& StopTimeField() const { return stop_time_field_; }
  const std::string& BatchIdUnitField() const { return batch_id_unit_field_; }

  // Direct-mode tables, as written: separated by "|".
  const std::string& Tables() const { return tables_; }

  // The definitions of one kind of ElementKinds, in document order; the discrete node of the
  // legacy settings, when there is one, first among the DiscreteNodeDefinitions.
  template <typename Record>
  const std::vector<Record>& Definitions() const {
    return std::get<std::vector<Record>>(definitions_);
  }

 private:
  // A text setting that is read and written as it stands.
  struct TextSetting {
    const char* key;
    std::string* field;
  };

  void Load(bool apply_log_limits);
  // Logs `message` at Warning and keeps it, with the line of `key`, for SettingProblems.
  void Warn(std::string_view key, int line, std::string message);
  // Logs `message` at Error, then raises it as orsel_error.
  [[noreturn]] void Fail(const std::string& message, std::string_view context);
  // In the order in which the file lists them.
  std::array<TextSetting, 3> SqlTextSettings();
  std::array<TextSetting, 7> LookupTableSettings();
  std::array<TextSetting, 5> LegacyBatchSettings();

  std::int64_t log_file_size_ = kDefaultLogFileSize;
  std::int32_t log_level_ = kDefaultLogLevel;
  const std::string data_source_;
  OrselUtl log_;
  const std::string path_;
  std::string dsn_ = "DataSourceName";
  // Written back only when the file has them.
  std::optional<std::string> fallback_connections_;
  std::vector<std::string> fallback_list_;
  std::string user_name_;
  std::string password_;
  SqlSettings sql_;
  std::int32_t pool_size_ = 10;
  std::int32_t query_timeout_ = kDefaultQueryTimeout;
  std::optional<std::int32_t> read_retry_delay_;  // milliseconds; written back only when set
  bool server_side_sampling_ = false;
  bool combine_statements_ = false;
  std::string lookup_table_;
  std::string tag_name_field_ = "TagNameColumn";
  std::string pdb_table_field_;
  std::string pdb_tag_field_;
  std::string hdb_table_field_ = "HDBViewNameColumn";
  std::string hdb_tag_field_ = "HDBViewTagColumn";
  std::string writeable_field_ = "WriteableColumn";
  std::string time_field_ = "TimeColumn";
  std::string batch_table_;
  std::string batch_id_field_ = "BatchIDColumn";
  std::string start_time_field_ = "StartDateTimeColumn";
  std::string stop_time_field_ = "EndDateTimeColumn";
  std::string batch_id_unit_field_;
  std::string tables_;
  DefinitionLists definitions_;
  std::vector<SettingProblem> setting_problems_;
};

}  // namespace dalvex
