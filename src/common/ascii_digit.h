// Digits as the texts of times, numbers and log entries have them, whatever the locale.
#pragma once

namespace dalvex {

constexpr bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace dalvex
