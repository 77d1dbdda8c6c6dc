// Upper-case hex text for the stored credentials.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dalvex {

// Two digits per byte, high nibble first, "0123456789ABCDEF".
std::string HexEncode(std::string_view bytes);

// Accepts either case. Throws std::invalid_argument "odd length" or "invalid hex digit" before
// producing anything.
std::string HexDecode(std::string_view hex);

// What keeps `hex` from decoding, for a person: the odd length (as HexDecode, checked first), or
// the first character that is no hex digit with its position (counted from 1); nothing when it
// decodes.
std::optional<std::string> HexTextProblem(std::string_view hex);

}  // namespace dalvex
