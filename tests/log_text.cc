/*
 * Splits a log text back into entries by matching each entry's first line with a regular
 * expression. ParseWholeLog skips an optional banner, takes a head line, then looks for an empty
 * line that is followed by another head or ends the text. A message may therefore hold empty lines
 * of its own.
 */
#include "log_text.h"

#include <regex>

namespace dalvex::testing {
namespace {

bool IsHeadAt(std::string_view text, std::size_t at) {
  static const std::regex kHead(
      R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d\] \[TID:\d+\] )"
      R"(\[(Critical|Error|Warning|Information|Debug)\]( \[[^\n]*\])?)");
  const std::size_t end = text.find('\n', at);
  if (end == std::string_view::npos) return false;
  const std::string_view line = text.substr(at, end - at);
  return std::regex_match(line.begin(), line.end(), kHead);
}

}  // namespace

std::optional<ParsedLog> ParseWholeLog(std::string_view text) {
  ParsedLog log;
  std::size_t at = 0;
  if (text.substr(0, kRotationBanner.size()) == kRotationBanner) {
    log.banner = true;
    at = kRotationBanner.size();
  }
  while (at < text.size()) {
    if (!IsHeadAt(text, at)) return std::nullopt;
    const std::size_t head_end = text.find('\n', at);
    const std::size_t message_start = head_end + 1;
    // An empty line followed by anything but a head stays in the message. For example, the text
    // "a\n\nb\n\n" at the end gives the message "a\n\nb".
    std::size_t end = text.find("\n\n", message_start);
    while (end != std::string_view::npos && end + 2 < text.size() && !IsHeadAt(text, end + 2))
      end = text.find("\n\n", end + 1);
    if (end == std::string_view::npos) return std::nullopt;
    log.entries.push_back({std::string(text.substr(at, head_end - at)),
                           std::string(text.substr(message_start, end - message_start))});
    at = end + 2;
  }
  return log;
}

}  // namespace dalvex::testing
