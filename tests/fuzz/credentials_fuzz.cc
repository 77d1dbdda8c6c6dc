// Fuzz target: the stored credentials. The first byte chooses what the rest is:
//   0  a "Credentials" text as the configuration file holds it, decrypted as it stands;
//   1  plain text, encrypted with the key and decrypted, so that the fields are reached;
//   2  a user name and a password (the next byte gives the user name's length), which must
//      come back unchanged from EncryptCredentials and DecryptCredentials.
// Crashes, leaks and undefined behaviour are the sanitizers' to find.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/hex_codec.h"
#include "config/stored_credentials.h"
#include "fuzz_failure.h"
#include "logging/orsel_utl.h"
#include "platform/blowfish_cipher.h"
#include "support/temp_folder.h"

namespace {

using dalvex::HexDecode;
using dalvex::HexEncode;

constexpr std::string_view kKey = "Lid/OnSaucepan/Marmalades/Crumpets(Teacups);";
constexpr std::string_view kCheckWord = "DummyTextKey";

void Check(bool holds, const std::string& what) {
  if (!holds) dalvex::testing::FuzzFailure("credentials_fuzz", what);
}

struct Decrypted {
  std::string user, password, check;
  bool operator==(const Decrypted&) const = default;
};

// The log of one data source for the whole run, in a data folder removed at exit.
dalvex::OrselUtl& Utl() {
  static const dalvex::testing::ScopedDataFolder folder;
  static dalvex::OrselUtl utl("Fuzz");
  return utl;
}

Decrypted Decrypt(std::string_view stored) {
  Decrypted d;
  dalvex::DecryptCredentials(Utl(), stored, d.user, d.password, d.check);
  return d;
}

// Text that is not hex is the caller's error, thrown before anything is decrypted; hex whose
// bytes are no whole number of blocks is a failed decryption that leaves every field empty.
void DecryptStored(std::string_view stored) {
  const bool is_hex = !dalvex::HexTextProblem(stored).has_value();
  try {
    const Decrypted d = Decrypt(stored);
    Check(is_hex, "text that is not hex was decrypted");
    if ((stored.size() / 2) % 8 != 0)
      Check(d == Decrypted{}, "a partial block gave fields: " + HexEncode(d.user));
  } catch (const std::invalid_argument& error) {
    const std::string message = error.what();
    Check(!is_hex, "hex text refused: " + message);
    Check(message == "odd length" || message == "invalid hex digit",
          "unexpected invalid argument: " + message);
  }
}

// The fields as the plain text holds them: up to the first zero byte, split at "|", each
// field hex. The fields before the first that is not hex are kept.
Decrypted ExpectedFields(std::string_view plain) {
  plain = plain.substr(0, plain.find('\0'));
  Decrypted d;
  std::string* const outputs[] = {&d.user, &d.password, &d.check};
  for (std::string* output : outputs) {
    const std::size_t bar = plain.find('|');
    const std::string_view field = plain.substr(0, bar);
    plain = bar == std::string_view::npos ? std::string_view() : plain.substr(bar + 1);
    if (dalvex::HexTextProblem(field)) break;
    *output = HexDecode(field);
  }
  return d;
}

void DecryptPlain(std::string plain) {
  plain.resize((plain.size() + 7) / 8 * 8, '\0');
  const Decrypted got = Decrypt(HexEncode(dalvex::BlowfishEcbEncrypt(kKey, plain)));
  Check(got == ExpectedFields(plain), "fields differ from the plain text: " + HexEncode(plain));
}

void RoundTrip(std::string_view user, std::string_view password) {
  const std::string stored = dalvex::EncryptCredentials(user, password, kCheckWord);
  Check(stored.size() % 16 == 0, "stored text of " + std::to_string(stored.size()) + " characters");
  Check(stored == HexEncode(HexDecode(stored)), "stored text not in upper-case hex: " + stored);
  const Decrypted expected{std::string(user), std::string(password), std::string(kCheckWord)};
  Check(Decrypt(stored) == expected,
        "no round trip for " + HexEncode(user) + "/" + HexEncode(password));
  std::string lower = stored;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  Check(Decrypt(lower) == expected, "lower-case hex decrypts differently: " + stored);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      DecryptStored(rest);
      break;
    case 1:
      DecryptPlain(std::string(rest));
      break;
    default: {
      const std::size_t user_length = rest.empty() ? 0 : std::uint8_t(rest[0]) % rest.size();
      const std::string_view fields = rest.empty() ? rest : rest.substr(1);
      RoundTrip(fields.substr(0, user_length), fields.substr(std::min(user_length, fields.size())));
    }
  }
  return 0;
}
