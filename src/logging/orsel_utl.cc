#include "logging/orsel_utl.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "common/data_source_name.h"
#include "logging/log_entry.h"
#include "logging/log_file.h"
#include "logging/thread_error.h"
#include "platform/file_ops.h"
#include "platform/paths.h"

namespace dalvex {
namespace {

std::int64_t SteadyMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string NameOrDefault(std::string_view name) {
  return name.empty() ? std::string("Default") : std::string(name);
}

struct FileNames {
  std::string configuration;
  std::string log;
};

// Computes the current names and moves files left under the names of older releases.
FileNames PrepareFileNames(const std::string& name) {
  const std::string folder = platform::DataFolder();
  FileNames names{platform::JoinPath(folder, fmt::format("Dalvex_{}.xml", name)),
                  platform::JoinPath(folder, fmt::format("Dalvex_{}.log", name))};
  platform::MoveFileReplacing(
      platform::JoinPath(folder, fmt::format("ODBC_{}Configuration.xml", name)),
      names.configuration);
  platform::MoveFileReplacing(platform::JoinPath(folder, fmt::format("ODBC_{}OrselLog.log", name)),
                              names.log);
  return names;
}

}  // namespace

OrselUtl::OrselUtl(std::string_view data_source, std::int64_t size_limit, std::int32_t log_level,
                   MonotonicClock clock)
    : data_source_(NameOrDefault(data_source)),
      log_level_(log_level),
      size_limit_(size_limit),
      clock_(clock ? std::move(clock) : SteadyMilliseconds) {
  // The exported calls refuse such names first; this keeps any other caller inside the folder.
  if (std::optional<std::string> problem = DataSourceNameProblem(data_source))
    throw std::invalid_argument(*problem);
  FileNames names = PrepareFileNames(data_source_);
  configuration_path_ = std::move(names.configuration);
  log_path_ = std::move(names.log);
}

OrselUtl::~OrselUtl() { FlushRepeatCounts(); }

void OrselUtl::FlushRepeatCounts() noexcept {
  try {
    std::vector<RepeatSummary> due;
    std::lock_guard<std::mutex> lock(mutex_);
    folder_.Flush(due);
    Write(StampNow(), due);
  } catch (...) {
    // Counts that cannot be written are lost.
  }
}

void OrselUtl::Log(std::int32_t level, std::string_view message, std::string_view context,
                   std::string_view detail) noexcept {
  // Before the level's filter: a host learns why its call failed whatever the file keeps.
  NoteThreadError(level, message, context, detail);
  if (level > LogLevel()) return;
  try {
    std::vector<RepeatSummary> due;
    std::lock_guard<std::mutex> lock(mutex_);
    // One stamp for the entry and the counts written just before it, so that times never go back.
    const LogStamp stamp = StampNow();
    const bool write = folder_.Offer(level, message, context, detail, clock_(), stamp, due);
    Write(stamp, due);
    if (write) Write(stamp, level, message, context, detail);
  } catch (...) {
    // Dropped: the caller may be handling an error of its own and must not get another.
  }
}

std::string OrselUtl::LogRefusal() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return refusal_;
}

void OrselUtl::Write(const LogStamp& stamp, std::int32_t level, std::string_view message,
                     std::string_view context, std::string_view detail) {
  LogAppendResult result = AppendLogEntry(
      SizeLimit(), log_path_,
      FormatLogEntry(stamp, level, message, context, detail, EntrySizeLimit(SizeLimit())));
  // Once per refusal, not per entry: a host that goes on calling would flood its own output.
  if (!result.refusal.empty() && result.refusal != refusal_)
    std::fprintf(stderr, "Dalvex: %s\n", result.refusal.c_str());
  refusal_ = std::move(result.refusal);
}

void OrselUtl::Write(const LogStamp& stamp, const std::vector<RepeatSummary>& summaries) {
  for (const RepeatSummary& summary : summaries)
    Write(stamp, summary.level, summary.message, summary.context, summary.detail);
}

}  // namespace dalvex
