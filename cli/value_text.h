// Tag values as the plug-in holds them (null, text or 32-bit float) and as a person types them.
#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace orsel_cli {

using Value = std::variant<std::monostate, float, std::string>;

// The value of a TAG=VALUE argument: "null" is null; a decimal number ("12", "-0.5", "1e3")
// that fits a 32-bit float is that float; anything else is text. With `force_text` every
// value is text. Throws UsageError for a number too large or too small for a float, rather than
// quietly writing it as text.
Value ParseWriteValue(std::string_view text, bool force_text);

// The shortest text that reads back as the same float: "48.3", not "48.299999".
std::string FloatText(float value);

}  // namespace orsel_cli
