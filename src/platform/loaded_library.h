// Questions about the shared objects already loaded into this process.
#pragma once

#include <optional>
#include <string_view>

namespace dalvex::platform {

// Whether the loaded shared object whose file name ends with `name_suffix` defines and exports
// `symbol` itself (a symbol that only one of its dependencies provides does not count).
// Nothing when no loaded object matches, or when several match and disagree. Never loads or
// unloads anything.
std::optional<bool> LoadedLibraryExports(std::string_view name_suffix, const char* symbol);

}  // namespace dalvex::platform
