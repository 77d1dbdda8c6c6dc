/*
 * Splits at each bar, and the pieces are views into the caller's text, valid only while that text
 * lives.
 */
#include "connection/split_at_bars.h"

namespace dalvex {

std::vector<std::string_view> SplitAtBars(std::string_view text) {
  std::vector<std::string_view> pieces;
  while (!text.empty()) {
    const std::size_t bar = text.find('|');
    pieces.push_back(text.substr(0, bar));
    if (bar == std::string_view::npos) break;
    text.remove_prefix(bar + 1);
  }
  return pieces;
}

}  // namespace dalvex
