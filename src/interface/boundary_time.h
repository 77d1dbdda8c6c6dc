// Times as the boundary carries them.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace dalvex {

// The machine's time in seconds since 1970, cut to its low 32 bits. Calls that report a time
// hand it out unsigned; the plain batch calls pass it on as the signed time of their Ex form,
// which is negative from 2038 on and then rejected as an invalid time.
inline std::uint32_t CurrentTime32() { return static_cast<std::uint32_t>(platform::NowSeconds()); }

}  // namespace dalvex
