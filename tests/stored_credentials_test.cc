/*
 * Tests that EncryptCredentials and DecryptCredentials round-trip a user name, password and check
 * text. It also pins the stored form: the three fields are hex encoded and joined by bars, zero
 * padded to 8-byte blocks, encrypted with Blowfish in ECB mode under kKey, and hex encoded again.
 * Each test runs with its own scratch data folder, and LogText reads the log file of the fixture's
 * OrselUtl. Stored text that is not hex throws without logging. Faults inside the decrypted text
 * are logged and leave the remaining fields empty.
 */
#include "config/stored_credentials.h"

#include <gtest/gtest.h>

#include "common/hex_codec.h"
#include "logging/orsel_utl.h"
#include "platform/blowfish_cipher.h"
#include "support/temp_folder.h"

namespace dalvex {
namespace {

using testing::ReadFile;

// The key the tests pass straight to BlowfishEcbEncrypt and BlowfishEcbDecrypt. The layout test
// only passes if EncryptCredentials uses this same key.
constexpr std::string_view kKey = "Lid/OnSaucepan/Marmalades/Crumpets(Teacups);";

class StoredCredentialsTest : public ::testing::Test {
 protected:
  struct Decrypted {
    std::string user, password, check;
  };
  Decrypted Decrypt(std::string_view stored) {
    Decrypted d;
    DecryptCredentials(utl_, stored, d.user, d.password, d.check);
    return d;
  }
  std::string LogText() { return ReadFile(utl_.LogFilePath()); }

  // Declared before utl_, so the scratch data folder is in place before utl_ is constructed, and
  // it is destroyed after utl_.
  testing::ScopedDataFolder folder_;
  OrselUtl utl_{"Credentials"};
};

TEST_F(StoredCredentialsTest, RoundTrips) {
  const std::pair<std::string, std::string> cases[] = {
      {"operator", "s3cret"},      {"operator", ""}, {"a|b", "p|w;{}"},
      {"Jürgen Müller", "пароль"}, {"", "orphan"},   {"x", std::string("nul\0inside", 10)},
  };
  for (const auto& [user, password] : cases) {
    const std::string stored = EncryptCredentials(user, password, "DummyTextKey");
    // Each 8-byte cipher block becomes 16 hex digits, so the stored length is a multiple of 16.
    EXPECT_EQ(stored.size() % 16, 0u);
    // HexDecode followed by HexEncode gives back the same text only when the stored digits already
    // have the case that HexEncode writes.
    EXPECT_EQ(stored, HexEncode(HexDecode(stored))) << "always upper case";
    const Decrypted d = Decrypt(stored);
    EXPECT_EQ(d.user, user);
    EXPECT_EQ(d.password, password);
    EXPECT_EQ(d.check, "DummyTextKey");
  }
  EXPECT_EQ(LogText(), "");
}

TEST_F(StoredCredentialsTest, PlainTextLayoutAndPadding) {
  // "user" with an empty password: hex(user) || || hex(check), zero padded to whole blocks.
  const std::string stored = EncryptCredentials("user", "", "DummyTextKey");
  const std::string plain = BlowfishEcbDecrypt(kKey, HexDecode(stored));
  const std::string expected = HexEncode("user") + "||" + HexEncode("DummyTextKey");
  // Blowfish works in 8-byte blocks. Here hex("user") is 8 characters, the bars 2 and
  // hex("DummyTextKey") 24, making 34, so six zero bytes pad the plain text to 40.
  ASSERT_EQ(plain.size(), (expected.size() + 7) / 8 * 8);
  EXPECT_EQ(plain.substr(0, expected.size()), expected);
  EXPECT_EQ(plain.substr(expected.size()), std::string(plain.size() - expected.size(), '\0'));

  // 2 + 1 + 2 + 1 + 2 = 8 bytes of plain text: no padding block.
  EXPECT_EQ(EncryptCredentials("a", "b", "c").size(), 16u);
}

TEST_F(StoredCredentialsTest, LowerCaseHexDecodesAlike) {
  std::string stored = EncryptCredentials("user", "pw", "DummyTextKey");
  // Lower-casing changes only the letter digits A to F.
  for (char& c : stored) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(Decrypt(stored).password, "pw");
}

TEST_F(StoredCredentialsTest, TextThatIsNotHexIsTheCallersError) {
  std::string user, password, check;
  // "ABC" has an odd number of digits and "XYXY..." has none that are hex, so the stored text
  // cannot be decoded at all and DecryptCredentials throws.
  EXPECT_THROW(DecryptCredentials(utl_, "ABC", user, password, check), std::invalid_argument);
  EXPECT_THROW(DecryptCredentials(utl_, "XYXYXYXYXYXYXYXY", user, password, check),
               std::invalid_argument);
  EXPECT_EQ(LogText(), "") << "the loader reports it";
}

TEST_F(StoredCredentialsTest, GarbageIsLoggedAndLeavesLaterFieldsEmpty) {
  // Encrypted fields that are not hex: the user name fails and everything stays empty.
  std::string plain = "zz|zz|zz";
  // "zz|zz|zz" is exactly one 8-byte block, so it needs no padding.
  const Decrypted garbage = Decrypt(HexEncode(BlowfishEcbEncrypt(kKey, plain)));
  EXPECT_EQ(garbage.user, "");
  EXPECT_EQ(garbage.check, "");
  EXPECT_NE(LogText().find("[Error] [OrselUtl::DecryptCredentials]\nDecrypt error (invalid hex "
                           "digit)\n"),
            std::string::npos)
      << LogText();

  // A good user name followed by a broken password: the user name stays.
  plain = HexEncode("bob") + "|abc|";
  // hex("bob") is 6 characters and "|abc|" is 5 more, 11 in all, zero padded to two blocks. The
  // password field "abc" has an odd number of digits.
  plain.resize(16, '\0');
  const Decrypted partial = Decrypt(HexEncode(BlowfishEcbEncrypt(kKey, plain)));
  EXPECT_EQ(partial.user, "bob");
  EXPECT_EQ(partial.password, "");
  EXPECT_NE(LogText().find("Decrypt error (odd length)"), std::string::npos);

  // Fewer than three fields: the missing ones are empty.
  plain = HexEncode("bob") + "|" + HexEncode("pw");
  // 6 + 1 + 4 = 11 bytes, padded to 16. With no second bar there is no third field.
  plain.resize(16, '\0');
  const Decrypted two = Decrypt(HexEncode(BlowfishEcbEncrypt(kKey, plain)));
  EXPECT_EQ(two.user, "bob");
  EXPECT_EQ(two.password, "pw");
  EXPECT_EQ(two.check, "");
}

TEST_F(StoredCredentialsTest, PartialBlockIsADecryptionFailure) {
  const std::string stored = EncryptCredentials("user", "pw", "DummyTextKey");
  // Dropping two hex digits leaves 30, that is 15 bytes, which is not a whole number of 8-byte
  // blocks.
  const Decrypted d = Decrypt(stored.substr(0, stored.size() - 2));
  EXPECT_EQ(d.user, "");
  EXPECT_EQ(d.password, "");
  EXPECT_EQ(d.check, "");
  EXPECT_NE(LogText().find("\nDecrypt error ("), std::string::npos) << LogText();
}

}  // namespace
}  // namespace dalvex
