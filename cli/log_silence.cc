/*
 * Works out why a data source's log may stay empty after a failed call. DataFolderProblem checks,
 * in order, that the data folder exists, that this user may write and search it, that the log, its
 * ".bak" and its lock file are regular files if present, and that an existing log is writeable;
 * the first problem found comes back as a message with its fix. SilentLogReason passes that
 * message on, or else reads the configuration and blames a LogLevel below 1.
 */
#include "log_silence.h"

#include <fmt/format.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "config/configuration.h"
#include "logging/log_file.h"
#include "platform/file_ops.h"

namespace orsel_cli {
namespace {

// Falls back to the numeric id when the group database has no entry, so the message still names
// the group.
std::string GroupName(gid_t gid) {
  const group* entry = getgrgid(gid);
  return entry != nullptr ? entry->gr_name : std::to_string(gid);
}

}  // namespace

std::string DataFolderProblem(const DataSourceFiles& files) {
  struct stat folder {};
  if (stat(files.folder.c_str(), &folder) != 0) {
    return fmt::format(
        "The data folder {0} does not exist, so the plug-in can write neither a configuration "
        "nor a log. Create it (as root: mkdir -p {0} && chgrp dalvex {0} && chmod 2770 {0}), "
        "or point DALVEX_COMMON_APPDATA at a folder of yours.",
        files.folder);
  }
  // Creating a file in a folder needs both write and search permission on it. The mask 07777 keeps
  // the permission and setgid bits, so a folder made with chmod 2770 prints as 2770.
  if (access(files.folder.c_str(), W_OK | X_OK) != 0) {
    return fmt::format(
        "This user may not write in the data folder {} (owner uid {}, group {}, mode {:o}), so "
        "the plug-in cannot write its log there. Run as a member of group {} (after "
        "adding yourself, log in again), or point DALVEX_COMMON_APPDATA at a folder of yours.",
        files.folder, folder.st_uid, GroupName(folder.st_gid), folder.st_mode & 07777,
        GroupName(folder.st_gid));
  }
  // The lock path comes from the logging library, so this checks the same file the plug-in locks.
  for (const std::string& path : {files.log, files.log + ".bak", dalvex::LogLockPath(files.log)}) {
    if (const std::optional<std::string> kind = dalvex::platform::NonRegularFileKind(path)) {
      return fmt::format(
          "{} is {}, not a regular file, so the plug-in writes no log and does not open the data "
          "source. Anyone who may write in the data folder can put such a file there: remove it.",
          path, *kind);
    }
  }
  // A log that does not exist yet is no problem: the folder check above showed it can be created.
  if (access(files.log.c_str(), F_OK) == 0 && access(files.log.c_str(), W_OK) != 0) {
    return fmt::format(
        "This user may not write the log file {}, so the plug-in's entries are lost. Give the "
        "group of the data folder write access to it (chmod g+w), or remove it.",
        files.log);
  }
  return {};
}

std::string SilentLogReason(const DataSourceFiles& files, const std::string& folder_problem) {
  // A folder problem already explains the silence, and the configuration is not read then.
  if (!folder_problem.empty()) return folder_problem;
  try {
    const dalvex::Configuration configuration(files.name, dalvex::Configuration::InspectOnly{});
    if (configuration.LogLevel() < 1) {
      return fmt::format(
          "LogLevel is {} in {}, which keeps errors out of the log. Set it to 1 for errors, "
          "or 4 for everything.",
          configuration.LogLevel(), files.configuration);
    }
  } catch (const std::exception&) {
    // A configuration that cannot be read explains itself elsewhere.
  }
  return {};
}

}  // namespace orsel_cli
