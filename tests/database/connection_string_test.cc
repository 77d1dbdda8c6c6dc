#include "database/connection_string.h"

#include <gtest/gtest.h>

namespace dalvex {
namespace {

TEST(ConnectionStringTest, ComposesFullAndPrintableStrings) {
  struct Case {
    const char* dsn;
    const char* user;
    const char* password;
    const char* full;
    const char* printable;
  };
  const Case cases[] = {
      {"Plant", "", "", "DSN=Plant;", "DSN=Plant;"},
      {"Plant", "op", "pw", "DSN=Plant;Uid=op;Pwd=pw;", "DSN=Plant;Uid=op;"},
      // A whole connection string is kept, and gets the ";" it lacks before the user.
      {"DSN=Plant;Database=hist", "op", "pw", "DSN=Plant;Database=hist;Uid=op;Pwd=pw;",
       "DSN=Plant;Database=hist;Uid=op;"},
      {"DSN=Plant;Database=hist", "", "", "DSN=Plant;Database=hist", "DSN=Plant;Database=hist"},
      {"DSN=Plant;", "op", "pw", "DSN=Plant;Uid=op;Pwd=pw;", "DSN=Plant;Uid=op;"},
      // The prefix test is case-sensitive.
      {"dsn=Plant", "", "", "DSN=dsn=Plant;", "DSN=dsn=Plant;"},
      // A password without a user name is not sent.
      {"Plant", "", "secret", "DSN=Plant;", "DSN=Plant;"},
      // Values that would end their attribute early or add attributes are braced.
      {"Plant", "op", "a;b", "DSN=Plant;Uid=op;Pwd={a;b};", "DSN=Plant;Uid=op;"},
      {"Plant", "op", "x;Database=other", "DSN=Plant;Uid=op;Pwd={x;Database=other};",
       "DSN=Plant;Uid=op;"},
      {"Plant", "op", "p}w", "DSN=Plant;Uid=op;Pwd={p}}w};", "DSN=Plant;Uid=op;"},
      {"Plant", "op", "{pw", "DSN=Plant;Uid=op;Pwd={{pw};", "DSN=Plant;Uid=op;"},
      {"Plant", "op", " pw ", "DSN=Plant;Uid=op;Pwd={ pw };", "DSN=Plant;Uid=op;"},
      {"Plant", "o;p", "pw", "DSN=Plant;Uid={o;p};Pwd=pw;", "DSN=Plant;Uid={o;p};"},
      {"Plant", "op", "p=w", "DSN=Plant;Uid=op;Pwd=p=w;", "DSN=Plant;Uid=op;"},
      // A password that an administrator wrote into the connection string is not shown.
      {"DSN=Plant;PWD=inline", "op", "pw", "DSN=Plant;PWD=inline;Uid=op;Pwd=pw;",
       "DSN=Plant;PWD=***;Uid=op;"},
  };
  for (const Case& c : cases) {
    const ConnectionStrings strings = ComposeConnectionString(c.dsn, c.user, c.password);
    EXPECT_EQ(strings.full, c.full) << c.dsn << " " << c.user << " " << c.password;
    EXPECT_EQ(strings.printable, c.printable) << c.dsn << " " << c.user << " " << c.password;
    EXPECT_EQ(strings.printable.find("Pwd="), std::string::npos);
  }
}

}  // namespace
}  // namespace dalvex
