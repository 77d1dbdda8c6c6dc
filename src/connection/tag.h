// Tag: a tag that belongs to a node.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "connection/orsel_tag.h"

namespace dalvex {

class Node;

// What a write stores for a tag; the numbers are those the host interface gives.
enum class WriteAccess : std::uint32_t {
  kNone = 0,   // nothing: the tag is read-only, or its node takes no writes
  kValue = 1,  // the value given for the tag
  // the column the write fills itself (a history table's time, a batch table's identifier);
  // the value given is not stored
  kKeyColumn = 2,
};

// Reads and writes send each tag to the node that owns it.
class Tag : public OrselTag {
 public:
  Tag(std::string name, Node& node) : OrselTag(std::move(name)), node_(node) {}

  Node& OwningNode() const { return node_; }

 private:
  Node& node_;  // outlives the tag: the node's tag list holds it
};

}  // namespace dalvex
