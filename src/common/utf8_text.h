// Whether a byte string is well-formed UTF-8, the one encoding of every text inside the library.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace dalvex {

// The position (counted from 0) of the first byte of `text` that does not belong to a
// well-formed UTF-8 character; nothing when all of `text` is well formed. Ill-formed are stray
// continuation bytes, sequences cut short, overlong forms, encoded surrogates (U+D800 to
// U+DFFF) and anything above U+10FFFF: exactly the bytes that a conversion to UTF-16 could not
// carry over unchanged.
std::optional<std::size_t> InvalidUtf8At(std::string_view text);

inline bool IsValidUtf8(std::string_view text) { return !InvalidUtf8At(text).has_value(); }

// Why `text` is not well-formed UTF-8, for a message: "byte 0xC3 at position 2" (counted from
// 1); nothing when it is well formed.
std::optional<std::string> InvalidUtf8Problem(std::string_view text);

// Why `text` cannot go into an SQL statement as it is: "is not valid UTF-8 text (byte 0xC3 at
// position 2)", or "holds a NUL character at position 4", where a driver would stop reading
// the statement; nothing when it can.
std::optional<std::string> StatementTextProblem(std::string_view text);

// `text` for a message: well-formed characters as they are, every other byte as \xNN.
std::string ShowInvalidUtf8(std::string_view text);

}  // namespace dalvex
