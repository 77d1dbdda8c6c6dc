// Reading a log file back into its entries, for the tests of the logger.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dalvex::testing {

// What a rotation writes at the top of a fresh log file.
inline constexpr std::string_view kRotationBanner =
    "-------------------------------------\n"
    "Log file size above the limit. Old log file copied to backup file (.bak). New log file "
    "started.\n"
    "-------------------------------------\n\n";

struct ParsedEntry {
  std::string head;  // the first line: stamp, thread, level, context, detail
  std::string message;
};

struct ParsedLog {
  bool banner = false;  // the text began with kRotationBanner
  std::vector<ParsedEntry> entries;
};

// The entries of a log text that holds nothing but whole entries, after an optional banner at
// the top; nothing when it starts or ends inside an entry or holds anything else. A message
// runs to the first empty line that is followed by the next entry's first line or the end.
std::optional<ParsedLog> ParseWholeLog(std::string_view text);

}  // namespace dalvex::testing
