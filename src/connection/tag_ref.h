// How a read or write names one of the host's tags.
#pragma once

#include <cstdint>
#include <vector>

namespace dalvex {

class Tag;

struct TagRef {
  const Tag* tag;
  // Index in the host's tag array: the element of each result vector that receives this
  // tag's value, and of each value vector that holds the value to write.
  std::uint64_t position;
};

// The references of one node operation, all of that node, in the host's order.
using TagRefList = std::vector<TagRef>;

}  // namespace dalvex
