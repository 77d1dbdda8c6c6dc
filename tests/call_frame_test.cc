#include "interface/call_frame.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "common/orsel_error.h"
#include "orsel2.h"

namespace dalvex {
namespace {

TEST(CallFrameTest, EveryExceptionBecomesFailure) {
  EXPECT_EQ(Guarded([] { return orsel2_result{ORSEL2_OK}; }), uint32_t{ORSEL2_OK});
  EXPECT_EQ(Guarded([]() -> orsel2_result { throw orsel_error("Could not connect."); }),
            uint32_t{ORSEL2_FAILED});
  EXPECT_EQ(Guarded([]() -> orsel2_result { throw std::bad_alloc(); }), uint32_t{ORSEL2_FAILED});
  EXPECT_EQ(Guarded([]() -> orsel2_result { throw std::out_of_range("x"); }),
            uint32_t{ORSEL2_FAILED});
  EXPECT_EQ(Guarded([]() -> orsel2_result { throw 42; }), uint32_t{ORSEL2_FAILED});
}

TEST(CallFrameTest, OrselErrorIsARuntimeErrorWithItsMessage) {
  const orsel_error error("Unable to open database connection");
  const std::runtime_error& base = error;
  EXPECT_STREQ(base.what(), "Unable to open database connection");
  const orsel_error copy = error;
  EXPECT_STREQ(copy.what(), error.what());
}

}  // namespace
}  // namespace dalvex
