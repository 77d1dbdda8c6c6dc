// Base64 text (RFC 4648, with padding), as terminals take a clipboard text.
#pragma once

#include <string>
#include <string_view>

namespace dalvex {

std::string Base64Encode(std::string_view bytes);

}  // namespace dalvex
