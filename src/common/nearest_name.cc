/*
 * Finds the known name closest to a given one, using an edit distance that ignores ASCII case and
 * counts a swap of two neighbouring letters as one edit. NearestName keeps the first candidate
 * that is fewer than three edits away.
 */
#include "common/nearest_name.h"

#include <algorithm>
#include <vector>

namespace dalvex {
namespace {

// Only ASCII letters fold, so any other bytes must match exactly.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::size_t EditDistance(std::string_view a, std::string_view b) {
  // d[i][j] holds the distance between the first i characters of a and the first j of b. Row 0 and
  // column 0 cost j or i edits.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const bool same = LowerAscii(a[i - 1]) == LowerAscii(b[j - 1]);
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (same ? 0 : 1)});
      // This handles a swap of neighbours: "ab" to "ba" costs 1 instead of 2 replacements.
      if (i > 1 && j > 1 && LowerAscii(a[i - 1]) == LowerAscii(b[j - 2]) &&
          LowerAscii(a[i - 2]) == LowerAscii(b[j - 1]))
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

std::optional<std::string_view> NearestName(std::string_view name,
                                            std::span<const std::string_view> known) {
  std::optional<std::string_view> nearest;
  // Starting at 3 and requiring a strictly smaller distance accepts only 0 to 2 edits, and on a
  // tie the earlier candidate stays.
  std::size_t best = 3;
  for (const std::string_view candidate : known) {
    const std::size_t distance = EditDistance(name, candidate);
    if (distance < best) {
      best = distance;
      nearest = candidate;
    }
  }
  // The result is empty when known is empty or no candidate is within two edits.
  return nearest;
}

}  // namespace dalvex
