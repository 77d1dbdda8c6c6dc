#include "interface/call_frame.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include "common/orsel_error.h"
#include "logging/ilogger.h"
#include "logging/thread_error.h"
#include "orsel2.h"

namespace dalvex {
namespace {

// Each way a call can end, the result it gives and the last error it leaves.
TEST(CallFrameTest, EveryExceptionBecomesFailureWithItsMessageAsTheLastError) {
  const struct {
    const char* name;
    orsel2_result (*work)();
    orsel2_result result;
    const char* error;
  } cases[] = {
      {"the library's error", []() -> orsel2_result { throw orsel_error("Could not connect."); },
       ORSEL2_FAILED, "Could not connect."},
      {"another standard exception", []() -> orsel2_result { throw std::out_of_range("x"); },
       ORSEL2_FAILED, "x"},
      {"exhausted memory", []() -> orsel2_result { throw std::bad_alloc(); }, ORSEL2_FAILED,
       "Not enough memory."},
      {"no standard exception", []() -> orsel2_result { throw 42; }, ORSEL2_FAILED,
       "An exception of an unknown kind was caught."},
      {"a code without an exception", []() -> orsel2_result { return ORSEL2_INVALID_ARGUMENT; },
       ORSEL2_INVALID_ARGUMENT,
       "Invalid argument: a required handle or pointer is null, a handle is not a live one of "
       "the expected kind, an index is out of range, a count is 0 or a time is negative."},
      {"not implemented", []() -> orsel2_result { return ORSEL2_NOT_IMPLEMENTED; },
       ORSEL2_NOT_IMPLEMENTED, "The operation is not implemented."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Guarded(c.work), c.result);
    EXPECT_EQ(LastError(), c.error);
  }
}

// The host reads what the log holds of the call: the first entry it logged as an error, with
// its context and detail; only a call that logged none gives the exception's own message.
TEST(CallFrameTest, TheFirstErrorTheCallLogsIsItsLastError) {
  Guarded([]() -> orsel2_result {
    NoteThreadError(kLogWarning, "a warning", "Node::Read", "");
    NoteThreadError(kLogError, "Exception caught: the cause\nError code: 7", "Node::Read",
                    "NodeName:Tank");
    NoteThreadError(kLogCritical, "a later error", "", "");
    throw orsel_error("the cause");
  });
  EXPECT_EQ(LastError(), "the cause\nError code: 7\n[Node::Read] [NodeName:Tank]");
  // A level that is not one of the five is written as Critical.
  Guarded([] {
    NoteThreadError(7, "seven", "", "NodeName:Tank");
    return orsel2_result{ORSEL2_FAILED};
  });
  EXPECT_EQ(LastError(), "seven\n[NodeName:Tank]");

  // What the thread logs between calls, or in a call that succeeds, is no later call's error.
  NoteThreadError(kLogError, "between calls", "", "");
  Guarded([] {
    NoteThreadError(kLogError, "recovered", "", "");
    return orsel2_result{ORSEL2_OK};
  });
  Guarded([]() -> orsel2_result { throw orsel_error("its own"); });
  EXPECT_EQ(LastError(), "its own");
}

// Like errno: success leaves the last error, and only the call that fails replaces it.
TEST(CallFrameTest, SuccessLeavesTheLastErrorAndTheNextFailureReplacesIt) {
  Guarded([]() -> orsel2_result { throw orsel_error("first"); });
  EXPECT_EQ(Guarded([] { return orsel2_result{ORSEL2_OK}; }), uint32_t{ORSEL2_OK});
  EXPECT_EQ(LastError(), "first");
  Guarded([] { return orsel2_result{ORSEL2_BUFFER_TOO_SMALL}; });
  EXPECT_EQ(LastError(), "The buffer is too small.");
}

// An export that calls another, or a helper that guards its own work, is one call: the error
// caught inside it is the call's, whatever the outer frame returns then.
TEST(CallFrameTest, NestedFramesEndOneCall) {
  Guarded([] { return orsel2_result{ORSEL2_NOT_IMPLEMENTED}; });
  const orsel2_result result = Guarded([] {
    const orsel2_result inner = Guarded([]() -> orsel2_result { throw orsel_error("inner"); });
    // Not the call's end: the last error is still the one before.
    EXPECT_EQ(LastError(), "The operation is not implemented.");
    return inner;
  });
  EXPECT_EQ(result, uint32_t{ORSEL2_FAILED});
  EXPECT_EQ(LastError(), "inner");

  // An inner failure that the outer work gets over is no failure of the call.
  Guarded([] {
    Guarded([]() -> orsel2_result { throw orsel_error("recovered"); });
    return orsel2_result{ORSEL2_OK};
  });
  EXPECT_EQ(LastError(), "inner");
  // And it is not taken for the error of the next call.
  Guarded([] { return orsel2_result{ORSEL2_INVALID_ARGUMENT}; });
  EXPECT_TRUE(LastError().starts_with("Invalid argument")) << LastError();
}

TEST(CallFrameTest, EachThreadHasItsOwnLastError) {
  Guarded([]() -> orsel2_result { throw orsel_error("here"); });
  std::string there;
  std::thread other([&] {
    there = std::string(LastError());
    Guarded([]() -> orsel2_result { throw orsel_error("there"); });
  });
  other.join();
  EXPECT_EQ(there, "");
  EXPECT_EQ(LastError(), "here");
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
