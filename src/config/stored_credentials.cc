/*
 * Turns a user name, password and check word into one hex string and back. Encryption hex-encodes
 * each field, joins them with "|", pads with NUL bytes to whole 8-byte Blowfish blocks, encrypts
 * in ECB mode under kCredentialsKey and hex-encodes the result. Decryption runs the same steps in
 * reverse.
 */
#include "config/stored_credentials.h"

#include <fmt/format.h>

#include <exception>

#include "common/hex_codec.h"
#include "logging/kept_log_texts.h"
#include "platform/blowfish_cipher.h"

namespace dalvex {
namespace {

constexpr std::string_view kCredentialsKey = "Lid/OnSaucepan/Marmalades/Crumpets(Teacups);";

// Takes the text up to the first "|" off the front of `rest` (all of it when there is none).
std::string_view TakeField(std::string_view& rest) {
  const std::size_t bar = rest.find('|');
  const std::string_view field = rest.substr(0, bar);
  // With no "|" left, the whole remainder is the field and `rest` becomes empty, so any later
  // TakeField returns an empty field.
  rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
  return field;
}

}  // namespace

std::string EncryptCredentials(std::string_view user, std::string_view password,
                               std::string_view check_word) {
  // The fields are hex-encoded first, so a "|" inside a user name or password cannot split a
  // field.
  std::string plain =
      fmt::format("{}|{}|{}", HexEncode(user), HexEncode(password), HexEncode(check_word));
  // Rounds up to the Blowfish block size, e.g. 13 bytes become 16 with three NULs.
  plain.resize((plain.size() + 7) / 8 * 8, '\0');
  return HexEncode(BlowfishEcbEncrypt(kCredentialsKey, plain));
}

void DecryptCredentials(ILogger& logger, std::string_view stored, std::string& user,
                        std::string& password, std::string& check_word) {
  const std::string cipher_text = HexDecode(stored);  // not hex: the caller's error
  try {
    std::string plain = BlowfishEcbDecrypt(kCredentialsKey, cipher_text);
    // Hex text never holds a NUL, so the first NUL marks where the padding starts.
    if (const std::size_t end = plain.find('\0'); end != std::string::npos) plain.resize(end);
    std::string_view rest = plain;
    user = HexDecode(TakeField(rest));
    password = HexDecode(TakeField(rest));
    check_word = HexDecode(TakeField(rest));
  } catch (const std::exception& error) {
    logger.Log(kLogError, fmt::format("Decrypt error ({})", error.what()),
               kept_log_texts::kDecryptContext, "");
  }
}

}  // namespace dalvex
