// UTF-8 <-> UTF-16 at the seams where ODBC or a host speaks UTF-16. Invalid sequences (bad
// UTF-8 bytes, lone surrogates) are skipped, never reported.
#pragma once

#include <string>
#include <string_view>

namespace dalvex::platform {

std::u16string ToUtf16(std::string_view utf8);
std::string ToUtf8(std::u16string_view utf16);

}  // namespace dalvex::platform
