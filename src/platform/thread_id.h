#pragma once

#include <cstdint>

namespace dalvex::platform {

// The kernel's id of the calling thread, as tools such as top and gdb show it.
std::uint64_t CurrentThreadId();

}  // namespace dalvex::platform
