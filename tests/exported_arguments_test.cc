// The set-up calls, and the argument checks of the configuration call. Those of the browsing and
// data calls, which need live handles, are in tests/connection/call_arguments_test.cc.
#include <gtest/gtest.h>

#include <string>

#include "orsel2.h"
#include "result_codes.h"

namespace {

using dalvex::testing::kInvalid;
using dalvex::testing::kNotImplemented;
using dalvex::testing::kOk;

TEST(SetUpTest, InitializeAndIdentity) {
  EXPECT_EQ(orsel2_initialize(), kOk);
  EXPECT_EQ(orsel2_initialize(), kOk);
  EXPECT_EQ(orsel2_uninitialize(), kOk);
  EXPECT_EQ(orsel2_uninitialize(), kOk);

  orsel2_string identity = nullptr;
  ASSERT_EQ(orsel2_getIdentity(&identity), kOk);
  char text[64];
  uint32_t size = sizeof text;
  ASSERT_EQ(orsel2_stringCopy(identity, text, &size), kOk);
  EXPECT_EQ(std::string(text, size), "ODBC Orsel version 3.2.0 (Build 116)");
  orsel2_stringFree(identity);
  EXPECT_EQ(orsel2_getIdentity(nullptr), kInvalid);
}

TEST(SetUpTest, DiscreteWriteIsNotImplementedWhateverItIsGiven) {
  EXPECT_EQ(orsel2_connectionWriteDiscreteData(nullptr, nullptr, 0, nullptr, -1, nullptr),
            kNotImplemented);
}

TEST(ConfigurationArgumentsTest, NullsStartNothing) {
  orsel2_string name = nullptr;
  EXPECT_EQ(orsel2_updateConfiguration(nullptr, &name), kInvalid);
  EXPECT_EQ(orsel2_updateConfiguration("Plant", nullptr), kInvalid);
  EXPECT_EQ(name, nullptr);
}

}  // namespace
