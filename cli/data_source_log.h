// The files of a data source, and the entries its log gains while a call runs.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orsel_cli {

// Where the plug-in keeps the files of a data source: "$DALVEX_COMMON_APPDATA/Brannik/Orsel"
// (with /var/lib when the variable is unset or empty) holds Dalvex_<name>.xml and
// Dalvex_<name>.log, whose older part moves to Dalvex_<name>.log.bak when it grows too big.
struct DataSourceFiles {
  std::string name;  // "Default" for an empty name, as the plug-in reads it
  std::string folder;
  std::string configuration;
  std::string log;
};

DataSourceFiles FilesOf(std::string_view data_source);

// The data sources that have a configuration file (Dalvex_<name>.xml in the data folder), by
// name; none when the folder cannot be read.
std::vector<std::string> DataSourceNames();

// Whether `path` names a file (of any kind) that exists.
bool FileExists(const std::string& path);

struct LogEntry {
  std::string time;   // local time with milliseconds and UTC offset, as written
  std::string level;  // "Critical", "Error", "Warning", "Information" or "Debug"
  std::string context;
  std::string detail;
  std::string message;  // may span lines

  bool operator==(const LogEntry&) const = default;
};

// Levels as the log's LogLevel setting numbers them: 0 Critical to 4 Debug.
int LevelRank(std::string_view level);
// Critical, Error and Warning entries: what an administrator must look at.
bool IsProblem(const LogEntry& entry);

// Splits log text into entries. An entry starts with a line
//   [YYYY-MM-DD HH:MM:SS.mmm+HH:MM] [TID:n] [Level] [context] [detail]
// (context and detail only when present) and runs to the next such line; its message is what
// follows the first line, without the blank line that closes every entry, and with the value
// of every password attribute masked. Text before the
// first entry, such as the note that starts a rotated log, belongs to no entry.
std::vector<LogEntry> ParseLogEntries(std::string_view text);

// The first line and the message, indented, as a person reads an entry.
std::string FormatLogEntry(const LogEntry& entry);

// Notes the end of a log file, so that the entries appended after it can be read back: the
// entries a call caused. When the log was rotated in between, the rest of the old file is read
// from its ".bak" name, then the new file from its start.
class LogWatch {
 public:
  explicit LogWatch(std::string path);

  const std::string& path() const { return path_; }

  // The entries written since construction or since the previous call.
  std::vector<LogEntry> TakeNewEntries();

 private:
  void Mark();

  std::string path_;
  bool existed_ = false;
  ino_t inode_ = 0;
  std::int64_t size_ = 0;
};

}  // namespace orsel_cli
