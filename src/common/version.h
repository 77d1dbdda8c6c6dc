#pragma once

#include <fmt/format.h>

#include <string>

namespace dalvex {

inline constexpr int kVersionMajor = 3;
inline constexpr int kVersionMinor = 2;
inline constexpr int kVersionPatch = 0;
inline constexpr int kVersionBuild = 116;

// "ODBC Orsel version 3.2.0 (Build 116)": the identity a host asks for, the first entry of every
// configuration load, and the version stamped into saved configuration files.
inline std::string VersionText() {
  return fmt::format("ODBC Orsel version {}.{}.{} (Build {})", kVersionMajor, kVersionMinor,
                     kVersionPatch, kVersionBuild);
}

}  // namespace dalvex
