/*
 * Both public functions go through Run. Run initialises libgcrypt once per process, rejects data
 * whose length is not a multiple of 8, opens a Blowfish ECB handle, sets the key and writes the
 * result into a new buffer of the same size. CipherHandle closes the handle on every exit,
 * including exceptions thrown by Check.
 */
#include "platform/blowfish_cipher.h"

#include <gcrypt.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <type_traits>

namespace dalvex {
namespace {

// A library must not finish libgcrypt's initialisation when its host has already done so.
void InitializeGcrypt() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Setup runs only when nothing else in the process has finished libgcrypt's initialisation;
    // otherwise that existing setup is kept as it is.
    if (!gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
      gcry_check_version(nullptr);
      gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
      gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    }
  });
}

struct CipherCloser {
  void operator()(gcry_cipher_hd_t handle) const { gcry_cipher_close(handle); }
};
using CipherHandle = std::unique_ptr<std::remove_pointer_t<gcry_cipher_hd_t>, CipherCloser>;

void Check(gcry_error_t error, const char* what) {
  if (error != 0) throw std::runtime_error(std::string(what) + ": " + gcry_strerror(error));
}

using CipherOperation = gcry_error_t (*)(gcry_cipher_hd_t, void*, size_t, const void*, size_t);

std::string Run(CipherOperation operation, const char* what, std::string_view key,
                std::string_view data) {
  InitializeGcrypt();
  // The length is checked before any handle is opened; ECB adds no padding.
  if (data.size() % 8 != 0) throw std::runtime_error("data length is not a multiple of 8 bytes");
  gcry_cipher_hd_t raw = nullptr;
  Check(gcry_cipher_open(&raw, GCRY_CIPHER_BLOWFISH, GCRY_CIPHER_MODE_ECB, 0), "cipher open");
  // The raw handle is wrapped as soon as the open has succeeded, so a key that is refused still
  // gets it closed.
  const CipherHandle cipher(raw);
  Check(gcry_cipher_setkey(cipher.get(), key.data(), key.size()), "cipher key");
  std::string out(data.size(), '\0');
  Check(operation(cipher.get(), out.data(), out.size(), data.data(), data.size()), what);
  return out;
}

}  // namespace

std::string BlowfishEcbEncrypt(std::string_view key, std::string_view data) {
  return Run(gcry_cipher_encrypt, "encrypt", key, data);
}

std::string BlowfishEcbDecrypt(std::string_view key, std::string_view data) {
  return Run(gcry_cipher_decrypt, "decrypt", key, data);
}

}  // namespace dalvex
