// Where a data source's files live on this machine.
#pragma once

#include <string>
#include <string_view>

namespace dalvex::platform {

// The machine-wide application-data folder: $DALVEX_COMMON_APPDATA when set and not empty,
// else /var/lib. Read on every call so that a test can move it per case.
std::string CommonAppDataFolder();

// "<common>/Brannik/Orsel", created with every missing parent (mode 02775 before umask, so
// new files take the folder's group). A failure to create it is ignored.
std::string DataFolder();

// Joins two path pieces with one "/". Bytes stay as they are.
std::string JoinPath(std::string_view folder, std::string_view name);

}  // namespace dalvex::platform
