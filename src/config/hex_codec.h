// Upper-case hex text for the stored credentials.
#pragma once

#include <string>
#include <string_view>

namespace dalvex {

// Two digits per byte, high nibble first, "0123456789ABCDEF".
std::string HexEncode(std::string_view bytes);

// Accepts either case. Throws std::invalid_argument "odd length" or "invalid hex digit" before
// producing anything.
std::string HexDecode(std::string_view hex);

}  // namespace dalvex
