// Discrete series as the plug-in hands them out (one vector per tag, one element per time point
// of a batch) and as the discrete command shows them.
#pragma once

#include <string_view>
#include <vector>

#include "table.h"
#include "tag_address.h"
#include "value_text.h"

namespace orsel_cli {

// True for the tags a discrete node computes rather than reads: "$BatchAge(s)", "(m)", "(h)"
// and "(d)", the time since the age origin at each time point.
bool IsBatchAgeTag(std::string_view tag);

// Throws UsageError for tags of more than one node, whose time points would not line up, and for
// a tag that reads as a batch-age tag after a shell replaced "$BatchAge" inside double quotes.
void CheckDiscreteTags(const std::vector<TagAddress>& addresses);

// One row per time point and one column per tag, headed by its address. A series has no time of
// its own: unless a batch-age tag stands in for it, a first column "#" numbers the points from
// 1. Throws Failure when the series differ in length, which tags of one node never do.
Table DiscreteTable(const std::vector<TagAddress>& addresses,
                    std::vector<std::vector<Value>> series);

}  // namespace orsel_cli
