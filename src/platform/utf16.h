// UTF-8 <-> UTF-16 at the seams where ODBC or a host speaks UTF-16.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dalvex::platform {

// The UTF-16 form of `utf8`, character for character; nothing when `utf8` is not well-formed
// UTF-8. Statements, connection strings and catalog names go this way: a text that cannot
// reach the driver as it was written is refused, never repaired, since a repair that drops a
// byte can drop a quote that was doubled to keep a value inside its literal.
std::optional<std::u16string> ExactUtf16(std::string_view utf8);

// The UTF-8 form of `utf16`; nothing when it holds a lone surrogate. For names that decide
// which files are touched.
std::optional<std::string> ExactUtf8(std::u16string_view utf16);

// The UTF-8 form of `utf16` for display: texts that the driver or the database hands back.
// Lone surrogates are skipped, never reported.
std::string ToUtf8(std::u16string_view utf16);

}  // namespace dalvex::platform
