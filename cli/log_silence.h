// Why a data source's log stays silent about a failed call, so that the administrator is not
// left with an empty log and no idea where to look.
#pragma once

#include <string>

#include "data_source_log.h"

namespace orsel_cli {

// What keeps the plug-in from writing in the data folder (it does not exist, or this user may
// not write there, or a file of the log is not a regular file or not writeable), with the fix;
// empty when nothing does. Checked before the data source is opened: the open may create the
// folder.
std::string DataFolderProblem(const DataSourceFiles& files);

// Why a failed call logged nothing: `folder_problem` when there was one, else a "LogLevel" in
// the configuration file that hides errors; empty when neither explains it.
std::string SilentLogReason(const DataSourceFiles& files, const std::string& folder_problem);

}  // namespace orsel_cli
