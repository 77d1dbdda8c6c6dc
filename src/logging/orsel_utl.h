// OrselUtl: the logger of one data source, and the keeper of its file names.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "logging/ilogger.h"
#include "logging/repeat_folder.h"

namespace dalvex {

constexpr std::int64_t kDefaultLogFileSize = 1048576;
constexpr std::int32_t kDefaultLogLevel = kLogDebug;

// Milliseconds on a clock that never goes back, which times the folding of repeated entries.
using MonotonicClock = std::function<std::int64_t()>;

// Writes the entries of one data source to "<data folder>/Dalvex_<name>.log", one whole entry
// per write, serialised by its own mutex and, against other loggers of the file in any process,
// by the file's lock (AppendLogEntry). The file is opened and closed for every entry and rotated
// to ".bak" when it has grown past the size limit. Failures repeated within a few seconds are
// folded into a count (RepeatFolder), and an entry longer than the size limit (but at least
// kSmallestEntryLimit) is cut. Log is safe on any thread; the setters are meant to run once,
// when the configuration's settings dump has been written.
class OrselUtl : public ILogger {
 public:
  // An empty name means "Default". Moves files left under older names to the current ones;
  // logs nothing. Throws std::invalid_argument, touching no file, for a name that
  // DataSourceNameProblem refuses. Without a clock, folding follows the system's steady clock.
  OrselUtl(std::string_view data_source, std::int64_t size_limit = kDefaultLogFileSize,
           std::int32_t log_level = kDefaultLogLevel, MonotonicClock clock = {});
  // Writes the counts of the entries still folded.
  ~OrselUtl() override;

  OrselUtl(const OrselUtl&) = delete;
  OrselUtl& operator=(const OrselUtl&) = delete;

  // Never throws, since it runs in catch blocks and while the stack unwinds: an entry that
  // cannot be made or written, for lack of memory or anything else, is dropped.
  void Log(std::int32_t level, std::string_view message, std::string_view context,
           std::string_view detail) noexcept override;

  // Writes the counts of the entries folded so far, as the destructor does, for a reader who
  // needs the log complete now. Never throws.
  void FlushRepeatCounts() noexcept;

  // Why the last entry that reached the file was refused: a file of the log (the log, its
  // ".bak" or its lock) is a symbolic link, a FIFO or anything else but a regular file, which
  // whoever may write in the data folder can put there (AppendLogEntry). Empty when it was
  // written, or failed for an ordinary reason (no right to write), which leaves no trace. Each
  // new refusal is also written once to standard error, as the log cannot hold it.
  std::string LogRefusal() const;

  void SetSizeLimit(std::int64_t bytes) { size_limit_.store(bytes, std::memory_order_relaxed); }
  void SetLogLevel(std::int32_t level) { log_level_.store(level, std::memory_order_relaxed); }
  std::int64_t SizeLimit() const { return size_limit_.load(std::memory_order_relaxed); }
  std::int32_t LogLevel() const { return log_level_.load(std::memory_order_relaxed); }

  const std::string& DataSourceName() const { return data_source_; }
  const std::string& ConfigurationFilePath() const { return configuration_path_; }
  const std::string& LogFilePath() const { return log_path_; }

 private:
  // Writes one entry, cut to the size limit; mutex_ is held.
  void Write(const LogStamp& stamp, std::int32_t level, std::string_view message,
             std::string_view context, std::string_view detail);
  // Writes the summaries, oldest first; mutex_ is held.
  void Write(const LogStamp& stamp, const std::vector<RepeatSummary>& summaries);

  const std::string data_source_;
  std::string configuration_path_;  // set once in the constructor
  std::string log_path_;            // set once in the constructor
  std::atomic<std::int32_t> log_level_;
  std::atomic<std::int64_t> size_limit_;
  const MonotonicClock clock_;
  mutable std::mutex mutex_;  // guards folder_, refusal_ and the rotation and write of one entry
  RepeatFolder folder_;       // guarded by mutex_
  std::string refusal_;       // guarded by mutex_
};

}  // namespace dalvex
