// Blowfish in electronic code book mode, as the stored credentials use it.
#pragma once

#include <string>
#include <string_view>

namespace dalvex {

// Encrypts or decrypts every 8-byte block on its own with `key` (1 to 56 bytes); the data
// length must be a multiple of 8. The key schedule is built for each call and not kept.
// Throws std::runtime_error when the cipher library refuses the key or the length.
std::string BlowfishEcbEncrypt(std::string_view key, std::string_view data);
std::string BlowfishEcbDecrypt(std::string_view key, std::string_view data);

}  // namespace dalvex
