// The configuration update flow's two entry points.
#include <memory>
#include <string>
#include <vector>

#include "common/data_source_name.h"
#include "config/update_flow.h"
#include "interface/call_frame.h"
#include "interface/value_objects.h"
#include "orsel2.h"
#include "platform/paths.h"
#include "platform/programs.h"
#include "platform/shared_module.h"

extern "C" {

// Starts the configuration tool and waits for it. The tool is looked for beside this library,
// in the bin folder next to its lib folder, then on PATH; one that cannot be found or started
// is not reported.
ORSEL2_API orsel2_result orsel2_updateConfiguration(const char* dataSource, orsel2_string* name) {
  return dalvex::Guarded([&]() -> orsel2_result {
    if (dataSource == nullptr || name == nullptr) return ORSEL2_INVALID_ARGUMENT;
    if (dalvex::DataSourceNameProblem(dataSource)) return ORSEL2_INVALID_ARGUMENT;
    std::vector<std::string> folders;
    if (const std::optional<std::string> folder = dalvex::platform::FolderOfThisModule())
      folders = {*folder, dalvex::platform::JoinPath(*folder, "../bin")};
    // One argument, so that a name with spaces needs no quoting; the tool joins its arguments.
    if (const std::optional<std::string> tool =
            dalvex::platform::FindProgram("Dalvex.Config", folders)) {
      dalvex::platform::RunProgram(*tool, {dataSource});
    }
    return dalvex::HandOutString(dataSource, name);
  });
}

// The whole command line is the data-source name. Every failure is shown to the user; nothing
// is reported to the caller.
ORSEL2_API void UpdateODBCConfigurationW(void*, void*, const orsel2_char16* commandLine, int) {
  try {
    std::u16string_view text;
    if (commandLine != nullptr) text = reinterpret_cast<const char16_t*>(commandLine);
    const std::unique_ptr<dalvex::UserInterface> ui = dalvex::ChooseUserInterface();
    dalvex::UpdateConfiguration(text, *ui);
  } catch (...) {
    // Without a user interface there is no one to tell.
  }
}

}  // extern "C"
