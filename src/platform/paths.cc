#include "platform/paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

namespace dalvex::platform {
namespace {

constexpr mode_t kFolderMode = 02775;

// Linux mkdir ignores the set-group-id bit of its mode, so a new folder gets it afterwards.
bool MakeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), kFolderMode) != 0) return errno == EEXIST;
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) ::chmod(path.c_str(), (info.st_mode & 07777) | S_ISGID);
  return true;
}

// mkdir -p; stops quietly at the first level that cannot be made.
void MakeFolders(const std::string& path) {
  for (std::string::size_type slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string prefix = path.substr(0, slash);
    if (!prefix.empty() && !MakeFolder(prefix)) return;
    if (slash == std::string::npos) return;
  }
}

}  // namespace

std::string CommonAppDataFolder() {
  const char* value = std::getenv("DALVEX_COMMON_APPDATA");
  if (value != nullptr && *value != '\0') return value;
  return "/var/lib";
}

std::string DataFolder() {
  std::string folder = JoinPath(JoinPath(CommonAppDataFolder(), "Brannik"), "Orsel");
  MakeFolders(folder);
  return folder;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

}  // namespace dalvex::platform
