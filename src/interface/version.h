/*
 * Release numbers of the library as constants fixed at compile time.
 */
#pragma once

namespace dalvex {

inline constexpr int kVersionMajor = 3;
inline constexpr int kVersionMinor = 2;
inline constexpr int kVersionPatch = 0;
inline constexpr int kVersionBuild = 116;

}  // namespace dalvex
