/*
 * Uses the dynamic loader to find the file that holds this code, and to open modules and look up
 * symbols in them.
 */
#include "platform/shared_module.h"

#include <dlfcn.h>

#include <cstdlib>

namespace dalvex::platform {

std::optional<std::string> FolderOfThisModule() {
  Dl_info info{};
  // dladdr on this function's own address names the file that contains it; realpath then resolves
  // links.
  if (::dladdr(reinterpret_cast<void*>(&FolderOfThisModule), &info) == 0 ||
      info.dli_fname == nullptr) {
    return std::nullopt;
  }
  char* real = ::realpath(info.dli_fname, nullptr);
  if (real == nullptr) return std::nullopt;
  std::string path(real);
  std::free(real);
  const std::size_t slash = path.rfind('/');
  // "/lib/x.so" gives "/lib", while "/x.so" gives "/", since a slash at 0 keeps one character.
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

void* LoadModuleSymbol(const std::string& path, const char* symbol) {
  // The handle is never closed, and RTLD_NODELETE keeps the module mapped even if it were.
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (module == nullptr) return nullptr;
  return ::dlsym(module, symbol);
}

}  // namespace dalvex::platform
