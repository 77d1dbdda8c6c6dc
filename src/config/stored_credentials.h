// The "Credentials" setting: the user name and password of a data source behind a cipher whose
// key is built into the library, so that the file shows no password in plain text.
#pragma once

#include <string>
#include <string_view>

#include "logging/ilogger.h"

namespace dalvex {

// The "Credentials" text for the three fields; the check word lets the reader tell a good
// decryption from garbage.
std::string EncryptCredentials(std::string_view user, std::string_view password,
                               std::string_view check_word);

// Throws std::invalid_argument when `stored` is not hex; any later failure is logged to `logger`
// as "Decrypt error (...)" and leaves the outputs not yet reached as they were.
void DecryptCredentials(ILogger& logger, std::string_view stored, std::string& user,
                        std::string& password, std::string& check_word);

}  // namespace dalvex
