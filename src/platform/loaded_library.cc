#include "platform/loaded_library.h"

#include <dlfcn.h>
#include <link.h>

#include <string>
#include <vector>

namespace dalvex::platform {
namespace {

int CollectPath(dl_phdr_info* info, std::size_t, void* data) {
  if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') {
    static_cast<std::vector<std::string>*>(data)->emplace_back(info->dlpi_name);
  }
  return 0;
}

std::string_view FileName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Nothing when `path` is no longer loaded.
std::optional<bool> Exports(const std::string& path, const char* symbol) {
  // RTLD_NOLOAD only takes another reference to an object that is loaded already.
  void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr) return std::nullopt;
  bool own = false;
  // dlsym also searches the object's dependencies: the definition must lie in the object.
  if (void* address = dlsym(handle, symbol)) {
    link_map* object = nullptr;
    link_map* owner = nullptr;
    Dl_info info;
    own = dlinfo(handle, RTLD_DI_LINKMAP, &object) == 0 &&
          dladdr1(address, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) != 0 &&
          owner == object;
  }
  dlclose(handle);
  return own;
}

}  // namespace

std::optional<bool> LoadedLibraryExports(std::string_view name_suffix, const char* symbol) {
  if (name_suffix.empty()) return std::nullopt;
  // The paths first: dlopen is not called while the loader's list is being walked.
  std::vector<std::string> paths;
  dl_iterate_phdr(CollectPath, &paths);
  std::optional<bool> answer;
  for (const std::string& path : paths) {
    if (!FileName(path).ends_with(name_suffix)) continue;
    const std::optional<bool> exports = Exports(path, symbol);
    if (!exports) continue;
    if (answer && *answer != *exports) return std::nullopt;
    answer = exports;
  }
  return answer;
}

}  // namespace dalvex::platform
