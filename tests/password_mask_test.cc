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
      // Every key that holds "pwd" or "pass"; values that hold one stay.
      {"DSN=a;OldPwd=s3cret;", "DSN=a;OldPwd=***;"},
      {"DSN=a;Passwords=s3cret;", "DSN=a;Passwords=***;"},
      {"DSN=a;SSLPassword=s3cret;Port=5", "DSN=a;SSLPassword=***;Port=5"},
      {"DSN=a;PassPhrase={s3;cret}", "DSN=a;PassPhrase=***"},
      {"DSN=a;Database=Pwd_store;Uid=passenger;", "DSN=a;Database=Pwd_store;Uid=passenger;"},
      // After a line break or other white space, and after punctuation other than ";".
      {"DSN=a;\nPwd=s3cret", "DSN=a;\nPwd=***"},
      {"DSN=a;\r\n\tPWD\n=\ns3cret;Port=5", "DSN=a;\r\n\tPWD\n=\n***;Port=5"},
      {"refused: \"DSN=a;Pwd=s3cret\"", "refused: \"DSN=a;Pwd=***"},
      {"DSN=a,Password=s3cret", "DSN=a,Password=***"},
      // Inside the braces of options handed on: only the secret, up to white space before the
      // next pair, or its closing quote.
      {"DSN=pg;pqopt={password='s3 cret' sslmode=disable};Port=5",
       "DSN=pg;pqopt={password=*** sslmode=disable};Port=5"},
      {"DSN=pg;pqopt={sslmode=disable password = 'a\\'b}}c'}",
       "DSN=pg;pqopt={sslmode=disable password = ***}"},
      {"DSN=pg;pqopt={password=s3cret}", "DSN=pg;pqopt={password=***}"},
      {"DSN=pg;pqopt={password=s3 cret;x}}y sslmode=disable}",
       "DSN=pg;pqopt={password=*** sslmode=disable}"},
      {"DSN=pg;pqopt={password=}", "DSN=pg;pqopt={password=***}"},
      // Unbraced, the options run to the ";" before the next attribute.
      {"DSN=pg;pqopt=password=s3cret sslmode=disable;Port=5", "DSN=pg;pqopt=password=***;Port=5"},
      {"", ""},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(HidePasswordAttributes(text), expected) << text;
  }
}

}  // namespace
}  // namespace dalvex
