// The name someone probably meant: for a misspelt setting key or attribute.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace dalvex {

// Edits (insert, delete, replace, swap of two neighbours) from `a` to `b`, letter case aside:
// a name typed in the wrong case or with two letters swapped is one or no edit away.
std::size_t EditDistance(std::string_view a, std::string_view b);

// The name of `known` nearest to `name`, when one is at most two edits away; the first of
// equals.
std::optional<std::string_view> NearestName(std::string_view name,
                                            std::span<const std::string_view> known);

}  // namespace dalvex
