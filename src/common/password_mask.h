// Connection strings are shown to people (the log, messages, the command-line host) only with
// their passwords masked.
#pragma once

#include <string>
#include <string_view>

namespace dalvex {

// `text` with the whole value of every password attribute ("PWD" or "Password", any letter
// case, blanks allowed around the key and before "=") replaced by "***". The key counts only at
// the start of the text or after ";" or a blank, so that "OldPwd=" stays as it is. A braced
// value ends at its closing brace ("}}" is a brace inside it); an unbraced one at the ";" before
// the next attribute: a piece without "key=" after a ";" (as in "Pwd=S3cr3t;Pw!") is the
// password's own and is masked with it. Nothing else of the text changes.
std::string HidePasswordAttributes(std::string_view text);

}  // namespace dalvex
