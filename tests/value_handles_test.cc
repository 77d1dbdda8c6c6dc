// String and vector objects through the exported functions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "orsel2.h"
#include "result_codes.h"

namespace {

using dalvex::testing::kFailed;
using dalvex::testing::kInvalid;
using dalvex::testing::kOk;
using dalvex::testing::kTooSmall;

// Reads a string object with the two-call pattern: a first call with no buffer and a size of 0
// learns the length, then a buffer of exactly that size is filled. No terminating NUL is written,
// so the std::string is sized to the reported length. For "abcd" the first call returns kTooSmall
// with size 4, and the second copies 4 bytes.
std::string Text(orsel2_string s) {
  uint32_t size = 0;
  const uint32_t first = orsel2_stringCopy(s, nullptr, &size);
  // An empty string fits in zero bytes, so only then does the sizing call return kOk.
  EXPECT_EQ(first, size == 0 ? kOk : kTooSmall);
  std::string text(size, '\0');
  if (size > 0) {
    EXPECT_EQ(orsel2_stringCopy(s, text.data(), &size), kOk);
  }
  return text;
}

TEST(StringObjectTest, CreateCopyFree) {
  orsel2_string s = nullptr;
  // The literal is split so that C is not read as a further hex digit of the \xB0 escape.
  ASSERT_EQ(orsel2_stringCreate("Tank 1 \xC2\xB0"
                                "C",
                                &s),
            kOk);
  EXPECT_EQ(Text(s),
            "Tank 1 \xC2\xB0"
            "C");
  EXPECT_EQ(orsel2_stringFree(s), kOk);
  // Freeing a null handle is accepted and reports kOk.
  EXPECT_EQ(orsel2_stringFree(nullptr), kOk);
}

TEST(StringObjectTest, CopySizesAndBuffers) {
  orsel2_string s = nullptr;
  ASSERT_EQ(orsel2_stringCreate("abcd", &s), kOk);
  char buffer[8];
  std::memset(buffer, '#', sizeof buffer);

  uint32_t size = 4;  // exactly the length: copied, no NUL written
  EXPECT_EQ(orsel2_stringCopy(s, buffer, &size), kOk);
  EXPECT_EQ(size, 4u);
  // Reading five bytes shows that the byte after the copied text is still '#', so no terminator
  // was written.
  EXPECT_EQ(std::string(buffer, 5), "abcd#");

  size = 3;  // one less: nothing copied, the needed length reported
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(orsel2_stringCopy(s, buffer, &size), kTooSmall);
  EXPECT_EQ(size, 4u);
  // On kTooSmall the buffer is left untouched; only the required length comes back.
  EXPECT_EQ(buffer[0], '#');

  size = 8;  // enough room but no buffer: invalid, after storing the length
  EXPECT_EQ(orsel2_stringCopy(s, nullptr, &size), kInvalid);
  EXPECT_EQ(size, 4u);

  // A null handle or a null size pointer is rejected before anything is copied.
  EXPECT_EQ(orsel2_stringCopy(nullptr, buffer, &size), kInvalid);
  EXPECT_EQ(orsel2_stringCopy(s, buffer, nullptr), kInvalid);
  orsel2_stringFree(s);
}

TEST(StringObjectTest, EmptyAndInvalidUtf8) {
  orsel2_string empty = nullptr;
  ASSERT_EQ(orsel2_stringCreate("", &empty), kOk);
  uint32_t size = 0;
  EXPECT_EQ(orsel2_stringCopy(empty, nullptr, &size), kOk);
  EXPECT_EQ(size, 0u);
  size = 99;
  EXPECT_EQ(orsel2_stringCopy(empty, nullptr, &size), kOk);
  EXPECT_EQ(size, 0u);
  orsel2_stringFree(empty);

  // The create call stores these bytes without checking their encoding, and Text must return the
  // same bytes.
  const char bad[] = "\xFF\xFE ok \xC3";
  orsel2_string s = nullptr;
  ASSERT_EQ(orsel2_stringCreate(bad, &s), kOk);
  EXPECT_EQ(Text(s), bad) << "bytes pass unchanged";
  orsel2_stringFree(s);

  EXPECT_EQ(orsel2_stringCreate(nullptr, &s), kInvalid);
  EXPECT_EQ(orsel2_stringCreate("x", nullptr), kInvalid);
}

// Each test gets a fresh three-element vector, which TearDown frees. Type starts its out value at
// 99 so that an unwritten result cannot pass for a real type code.
class VectorObjectTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(orsel2_vectorCreate(3, &v_), kOk); }
  void TearDown() override { orsel2_vectorFree(v_); }
  uint32_t Type(uint32_t i) {
    uint32_t type = 99;
    EXPECT_EQ(orsel2_vectorGetType(v_, i, &type), kOk);
    return type;
  }
  orsel2_vector v_ = nullptr;
};

// A new element has the null type, and both typed getters return kFailed on it without writing
// their out arguments.
TEST_F(VectorObjectTest, NewElementsAreNull) {
  uint32_t length = 0;
  EXPECT_EQ(orsel2_vectorGetLength(v_, &length), kOk);
  EXPECT_EQ(length, 3u);
  float f = 7.0f;
  orsel2_string s = nullptr;
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(Type(i), uint32_t{ORSEL2_TYPE_NULL});
    EXPECT_EQ(orsel2_vectorGetFloat(v_, i, &f), kFailed);
    EXPECT_EQ(orsel2_vectorGetString(v_, i, &s), kFailed);
  }
  EXPECT_EQ(f, 7.0f) << "out argument unchanged";
  EXPECT_EQ(s, nullptr);
}

// An element's type follows the last setter called on it. A getter for another kind returns
// kFailed rather than converting.
TEST_F(VectorObjectTest, SetAndGetEachKind) {
  EXPECT_EQ(orsel2_vectorSetFloat(v_, 0, 2.5f), kOk);
  EXPECT_EQ(orsel2_vectorSetString(v_, 1, "valve open"), kOk);
  EXPECT_EQ(orsel2_vectorSetString(v_, 2, ""), kOk);
  EXPECT_EQ(Type(0), uint32_t{ORSEL2_TYPE_FLOAT});
  EXPECT_EQ(Type(1), uint32_t{ORSEL2_TYPE_STRING});
  EXPECT_EQ(Type(2), uint32_t{ORSEL2_TYPE_STRING}) << "an empty text is a text, not null";

  float f = 0;
  EXPECT_EQ(orsel2_vectorGetFloat(v_, 0, &f), kOk);
  EXPECT_EQ(f, 2.5f);
  EXPECT_EQ(orsel2_vectorGetFloat(v_, 1, &f), kFailed) << "a text is not converted";

  orsel2_string s = nullptr;
  EXPECT_EQ(orsel2_vectorGetString(v_, 0, &s), kFailed) << "a float is not converted";
  ASSERT_EQ(orsel2_vectorGetString(v_, 1, &s), kOk);
  EXPECT_EQ(Text(s), "valve open");
  // The string object is an independent copy.
  EXPECT_EQ(orsel2_vectorSetNull(v_, 1), kOk);
  EXPECT_EQ(Text(s), "valve open");
  orsel2_stringFree(s);

  EXPECT_EQ(Type(1), uint32_t{ORSEL2_TYPE_NULL});
  EXPECT_EQ(orsel2_vectorSetString(v_, 0, "now text"), kOk);
  EXPECT_EQ(Type(0), uint32_t{ORSEL2_TYPE_STRING});
  // Setting a float over a string switches the element back to the float type.
  EXPECT_EQ(orsel2_vectorSetFloat(v_, 0, -0.0f), kOk);
  EXPECT_EQ(Type(0), uint32_t{ORSEL2_TYPE_FLOAT});
}

// Index 3 is one past the end of the three-element vector. Each call gets one bad argument and
// must return kInvalid.
TEST_F(VectorObjectTest, NullsAndIndicesInCheckOrder) {
  uint32_t u = 0;
  float f = 0;
  orsel2_string s = nullptr;
  const uint32_t bad = 3;
  EXPECT_EQ(orsel2_vectorGetLength(nullptr, &u), kInvalid);
  EXPECT_EQ(orsel2_vectorGetLength(v_, nullptr), kInvalid);
  EXPECT_EQ(orsel2_vectorGetType(nullptr, 0, &u), kInvalid);
  EXPECT_EQ(orsel2_vectorGetType(v_, 0, nullptr), kInvalid);
  EXPECT_EQ(orsel2_vectorGetType(v_, bad, &u), kInvalid);
  EXPECT_EQ(orsel2_vectorGetFloat(nullptr, 0, &f), kInvalid);
  EXPECT_EQ(orsel2_vectorGetFloat(v_, 0, nullptr), kInvalid);
  // The index is checked before the element's kind, so an out-of-range index gives kInvalid rather
  // than kFailed.
  EXPECT_EQ(orsel2_vectorGetFloat(v_, bad, &f), kInvalid) << "index before kind";
  EXPECT_EQ(orsel2_vectorGetString(nullptr, 0, &s), kInvalid);
  EXPECT_EQ(orsel2_vectorGetString(v_, 0, nullptr), kInvalid);
  EXPECT_EQ(orsel2_vectorGetString(v_, bad, &s), kInvalid);
  EXPECT_EQ(orsel2_vectorSetFloat(nullptr, 0, 1), kInvalid);
  EXPECT_EQ(orsel2_vectorSetFloat(v_, bad, 1), kInvalid);
  EXPECT_EQ(orsel2_vectorSetString(nullptr, 0, "x"), kInvalid);
  EXPECT_EQ(orsel2_vectorSetString(v_, 0, nullptr), kInvalid);
  EXPECT_EQ(orsel2_vectorSetString(v_, bad, "x"), kInvalid);
  EXPECT_EQ(orsel2_vectorSetNull(nullptr, 0), kInvalid);
  EXPECT_EQ(orsel2_vectorSetNull(v_, bad), kInvalid);
  // The largest index is rejected the same way as the one just past the end.
  EXPECT_EQ(orsel2_vectorSetNull(v_, UINT32_MAX), kInvalid);
  EXPECT_EQ(orsel2_vectorCreate(1, nullptr), kInvalid);
  EXPECT_EQ(orsel2_vectorFree(nullptr), kOk);
  // Nothing was changed by the failed calls.
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(Type(i), uint32_t{ORSEL2_TYPE_NULL});
}

// With length 0, every index, including 0, is out of range for every accessor.
TEST(VectorObjectEdgeTest, EmptyVectorRejectsEveryIndex) {
  orsel2_vector v = nullptr;
  ASSERT_EQ(orsel2_vectorCreate(0, &v), kOk);
  uint32_t u = 1;
  EXPECT_EQ(orsel2_vectorGetLength(v, &u), kOk);
  EXPECT_EQ(u, 0u);
  float f;
  orsel2_string s;
  EXPECT_EQ(orsel2_vectorGetType(v, 0, &u), kInvalid);
  EXPECT_EQ(orsel2_vectorGetFloat(v, 0, &f), kInvalid);
  EXPECT_EQ(orsel2_vectorGetString(v, 0, &s), kInvalid);
  EXPECT_EQ(orsel2_vectorSetFloat(v, 0, 1), kInvalid);
  EXPECT_EQ(orsel2_vectorSetString(v, 0, "x"), kInvalid);
  EXPECT_EQ(orsel2_vectorSetNull(v, 0), kInvalid);
  orsel2_vectorFree(v);
}

TEST(VectorObjectEdgeTest, ExhaustedMemoryIsAFailureNotACrash) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer ends the process on a failed operator new";
#endif
  // The out pointer is preset to a marker value that is only compared and never dereferenced, so
  // any write by a failed create is detected.
  orsel2_vector v = reinterpret_cast<orsel2_vector>(0x1);
  // Four thousand million elements cannot be had on any test machine.
  EXPECT_EQ(orsel2_vectorCreate(UINT32_MAX, &v), kFailed);
  // A failed allocation returns kFailed and leaves the caller's handle unchanged.
  EXPECT_EQ(v, reinterpret_cast<orsel2_vector>(0x1));
}

}  // namespace
