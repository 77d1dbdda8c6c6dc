/*
 * Checks the Blowfish ECB functions against published vectors in both directions. It also checks
 * that equal 8-byte blocks encipher alike, and that a length other than a multiple of 8 throws
 * while empty input gives empty output. The hex codec these tests rely on is tested for letter
 * case and for its error messages.
 */
#include "platform/blowfish_cipher.h"

#include <gtest/gtest.h>

#include "common/hex_codec.h"

namespace dalvex {
namespace {

// Key, plaintext and ciphertext as hex text, decoded before use.
struct Vector {
  const char* key;
  const char* plain;
  const char* cipher;
};

// From the published Blowfish test vectors (ECB, and keys of growing length).
const Vector kVectors[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677", "FEDCBA9876543210", "05044B62FA52D080"},
};

TEST(BlowfishCipherTest, PublishedVectors) {
  for (const Vector& v : kVectors) {
    const std::string key = HexDecode(v.key);
    EXPECT_EQ(HexEncode(BlowfishEcbEncrypt(key, HexDecode(v.plain))), v.cipher) << v.key;
    EXPECT_EQ(HexEncode(BlowfishEcbDecrypt(key, HexDecode(v.cipher))), v.plain) << v.key;
  }
}

// Two zero blocks under the zero key give the first vector's ciphertext twice, because ECB carries
// nothing from one block to the next.
TEST(BlowfishCipherTest, BlocksAreIndependent) {
  const std::string key = HexDecode("0000000000000000");
  EXPECT_EQ(HexEncode(BlowfishEcbEncrypt(key, std::string(16, '\0'))),
            "4EF997456198DD784EF997456198DD78");
}

TEST(BlowfishCipherTest, RefusesPartialBlocks) {
  // 7 and 9 bytes are not whole 8-byte blocks.
  EXPECT_THROW(BlowfishEcbEncrypt("key", "1234567"), std::runtime_error);
  EXPECT_THROW(BlowfishEcbDecrypt("key", "123456789"), std::runtime_error);
  EXPECT_EQ(BlowfishEcbEncrypt("key", ""), "");
}

TEST(HexCodecTest, EncodesUpperCaseAndDecodesEitherCase) {
  EXPECT_EQ(HexEncode(std::string("\x00\x7F\xAB\xFF", 4)), "007FABFF");
  EXPECT_EQ(HexDecode("00abCDff"), std::string("\x00\xAB\xCD\xFF", 4));
  EXPECT_EQ(HexDecode(""), "");
}

// Length is checked before digits: "A", "G" and "ABC" report odd length even where the digit is
// also bad, while "12 4" has an even length, so its space is reported.
TEST(HexCodecTest, Errors) {
  const std::pair<const char*, const char*> cases[] = {
      {"ABC", "odd length"},       {"0G", "invalid hex digit"},   {"A", "odd length"},
      {"zz", "invalid hex digit"}, {"12 4", "invalid hex digit"}, {"G", "odd length"}};
  for (const auto& [text, message] : cases) {
    try {
      HexDecode(text);
      ADD_FAILURE() << text;
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), message) << text;
    }
  }
}

}  // namespace
}  // namespace dalvex
