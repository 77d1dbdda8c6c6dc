// Tag: a tag that belongs to a node.
#pragma once

#include <string>
#include <utility>

#include "connection/orsel_tag.h"

namespace dalvex {

class Node;

// Reads and writes send each tag to the node that owns it.
class Tag : public OrselTag {
 public:
  Tag(std::string name, Node& node) : OrselTag(std::move(name)), node_(node) {}

  Node& OwningNode() const { return node_; }

 private:
  Node& node_;  // outlives the tag: the node's tag list holds it
};

}  // namespace dalvex
