// Lists of names separated by "|", as the configuration writes them.
#pragma once

#include <string_view>
#include <vector>

namespace dalvex {

// The pieces of `text`, taken as they stand (no trimming): "" gives none, a trailing "|" adds
// no empty piece, two adjacent "|" give an empty piece between them.
std::vector<std::string_view> SplitAtBars(std::string_view text);

}  // namespace dalvex
