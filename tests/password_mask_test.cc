#include "common/password_mask.h"

#include <gtest/gtest.h>

namespace dalvex {
namespace {

TEST(PasswordMaskTest, HidesEveryPasswordAttributeWholeAndNothingElse) {
  const std::pair<const char*, const char*> cases[] = {
      {"DSN=a;Uid=op;Pwd=s3cret;", "DSN=a;Uid=op;Pwd=***;"},
      {"DSN=a;PWD={x;y}}z};Port=5", "DSN=a;PWD=***;Port=5"},
      {"pwd=tail", "pwd=***"},
      {"Pwd={unclosed;Port=5", "Pwd=***"},
      {"Pwd=a;pwd=b;", "Pwd=***;pwd=***;"},
      // Every spelling of the key, blanks around it and around "=".
      {"DSN=a;Password=s3cret;Port=5", "DSN=a;Password=***;Port=5"},
      {"DSN=a;PASSWORD={S3cr3t;x};Port=5", "DSN=a;PASSWORD=***;Port=5"},
      {"DSN=a;pAsSwOrD=s3cret", "DSN=a;pAsSwOrD=***"},
      {"DSN=a; Pwd = s3cret ;Port=5", "DSN=a; Pwd = ***;Port=5"},
      {"DSN=a;Pwd\t=\t{s3;cret}", "DSN=a;Pwd\t=\t***"},
      // An unbraced value runs on over pieces that start no attribute of their own.
      {"DSN=ProbePG;Uid=probe;Pwd=S3cr3t;Pw!", "DSN=ProbePG;Uid=probe;Pwd=***"},
      {"Pwd=S3cr3t;Pw!;x=y;Port=5", "Pwd=***;x=y;Port=5"},
      {"Pwd=S3cr3t;Pw!;Port=5", "Pwd=***;Port=5"},
      {"Pwd=;Port=5", "Pwd=***;Port=5"},
      // A braced value with text after its brace is masked up to the next ";".
      {"Pwd={a}b;Port=5", "Pwd=***;Port=5"},
      // Inside driver messages: after a blank, and only to the end of its line.
      {"connection string: DSN=a;PWD=x\nFATAL: password authentication failed",
       "connection string: DSN=a;PWD=***\nFATAL: password authentication failed"},
      {"Pwd={a;b}\nnext line", "Pwd=***\nnext line"},
      {"FATAL:  password authentication failed for user \"dalvex\"",
       "FATAL:  password authentication failed for user \"dalvex\""},
      // Keys that only end in a password key, and values that hold one, stay.
      {"DSN=a;OldPwd=keep;", "DSN=a;OldPwd=keep;"},
      {"DSN=a;Database=Pwd_store;", "DSN=a;Database=Pwd_store;"},
      {"DSN=a;Passwords=keep;", "DSN=a;Passwords=keep;"},
      {"", ""},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(HidePasswordAttributes(text), expected) << text;
  }
}

}  // namespace
}  // namespace dalvex
