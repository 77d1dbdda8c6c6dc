/*
 * Builds the ODBC connection string of a data source with optional credentials, together with a
 * copy for display. Both strings grow in step, so they differ only in the Pwd attribute and in
 * what HidePasswordAttributes masks in the base.
 */
#include "database/connection_string.h"

#include <fmt/format.h>

#include "common/password_mask.h"

namespace dalvex {

std::string ConnectionAttributeValue(std::string_view value) {
  // Examples: "a;b" gives "{a;b}", "x}y" gives "{x}}y}" and " pw" gives "{ pw}"; "pw" stays as it
  // is.
  const bool needs_braces = value.find_first_of(";{}") != std::string_view::npos ||
                            (!value.empty() && (value.front() == ' ' || value.back() == ' '));
  if (!needs_braces) return std::string(value);
  std::string braced = "{";
  for (const char c : value) {
    braced += c;
    if (c == '}') braced += '}';
  }
  braced += '}';
  return braced;
}

ConnectionStrings ComposeConnectionString(std::string_view dsn, std::string_view user,
                                          std::string_view password) {
  // "Plant" becomes "DSN=Plant;"; "DSN=Plant;Uid=u" is kept exactly as given.
  std::string base = dsn.starts_with("DSN=") ? std::string(dsn) : fmt::format("DSN={};", dsn);
  // The base is masked too, since a given connection string may already hold a password.
  ConnectionStrings strings{base, HidePasswordAttributes(base)};
  if (user.empty()) return strings;
  // Without it the user name would run on as part of the last attribute of the base.
  if (!base.ends_with(';')) {
    strings.full += ';';
    strings.printable += ';';
  }
  // Braced once and used in both copies, so they name the same user.
  const std::string uid = ConnectionAttributeValue(user);
  strings.full += fmt::format("Uid={};Pwd={};", uid, ConnectionAttributeValue(password));
  strings.printable += fmt::format("Uid={};", uid);
  return strings;
}

}  // namespace dalvex
