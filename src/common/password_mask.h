// Connection strings are shown to people (the log, messages, the command-line host) only with
// their passwords masked.
#pragma once

#include <string>
#include <string_view>

namespace dalvex {

// Whether a key names a secret: it holds "pwd" or "pass" in any letter case ("Pwd", "OldPwd",
// "Password", "sslpassword", "PassPhrase").
bool LooksLikeSecretKey(std::string_view key);

// `text` with the whole value of every attribute whose key LooksLikeSecretKey replaced by "***".
// A key is a run of letters, digits, "_", "-" and "." that is not preceded by one of them, so
// that it counts after ";", a line break or any white space, "{" or other punctuation; white
// space may stand around the key and after "=". A braced value ends at its closing brace ("}}"
// is a brace inside it); an unbraced one at the ";" before the next attribute: a piece without
// "key=" after a ";" (as in "Pwd=S3cr3t;Pw!") is the password's own and is masked with it; a
// value also ends at the end of its line. Inside the braced value of another attribute (options
// a driver hands on, as in "pqopt={password='S3cr3t' sslmode=require}"), pairs are separated by
// white space and a value may be quoted with '...' ("\'" is a quote inside it): only the secret
// is masked there. Nothing else of the text changes.
std::string HidePasswordAttributes(std::string_view text);

}  // namespace dalvex
