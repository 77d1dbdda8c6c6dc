// Loading a module (a shared object) at run time, and where this library itself lies.
#pragma once

#include <optional>
#include <string>

namespace dalvex::platform {

// The folder of the shared object (or program) that holds this code.
std::optional<std::string> FolderOfThisModule();

// Loads the module at `path` for the rest of the process (it is never unloaded: toolkits do
// not survive it) and returns the address of `symbol` in it; nothing when either is missing.
void* LoadModuleSymbol(const std::string& path, const char* symbol);

}  // namespace dalvex::platform
