// The exported functions' result codes, as the tests of the interface compare them.
#pragma once

#include <cstdint>

#include "orsel2.h"

namespace dalvex::testing {

inline constexpr uint32_t kOk = ORSEL2_OK, kFailed = ORSEL2_FAILED,
                          kInvalid = ORSEL2_INVALID_ARGUMENT,
                          kNotImplemented = ORSEL2_NOT_IMPLEMENTED,
                          kTooSmall = ORSEL2_BUFFER_TOO_SMALL;

}  // namespace dalvex::testing
