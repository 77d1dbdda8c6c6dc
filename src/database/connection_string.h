// The ODBC connection string of a data source, and the copy of it that may be shown.
#pragma once

#include <string>
#include <string_view>

namespace dalvex {

struct ConnectionStrings {
  std::string full;       // sent to the driver
  std::string printable;  // for log entries and messages: never the password
};

// "DSN" is a data-source name, or a whole connection string when it begins with "DSN="
// (case-sensitive). A user name adds "Uid=...;Pwd=...;" (the printable copy gets only the
// Uid); without a user name the password is not sent. A user name or password with ";", "{",
// "}" or blanks at either end is enclosed in braces with "}" doubled, so that it cannot end
// its attribute early or add attributes of its own.
ConnectionStrings ComposeConnectionString(std::string_view dsn, std::string_view user,
                                          std::string_view password);

// `value` as an attribute value of a connection string: braced when it needs to be.
std::string ConnectionAttributeValue(std::string_view value);

}  // namespace dalvex
