#include "logging/orsel_utl.h"

#include <fmt/format.h>

#include <optional>
#include <stdexcept>
#include <utility>

#include "common/data_source_name.h"
#include "logging/log_entry.h"
#include "logging/log_file.h"
#include "platform/file_ops.h"
#include "platform/paths.h"

namespace dalvex {
namespace {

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

OrselUtl::OrselUtl(std::string_view data_source, std::int64_t size_limit, std::int32_t log_level)
    : data_source_(NameOrDefault(data_source)), log_level_(log_level), size_limit_(size_limit) {
  // The exported calls refuse such names first; this keeps any other caller inside the folder.
  if (std::optional<std::string> problem = DataSourceNameProblem(data_source))
    throw std::invalid_argument(*problem);
  FileNames names = PrepareFileNames(data_source_);
  configuration_path_ = std::move(names.configuration);
  log_path_ = std::move(names.log);
}

void OrselUtl::Log(std::int32_t level, std::string_view message, std::string_view context,
                   std::string_view detail) {
  if (level > LogLevel()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  AppendLogEntry(SizeLimit(), log_path_,
                 FormatLogEntry(StampNow(), level, message, context, detail));
}

}  // namespace dalvex
