// NodeLogger: hands a node's identity on to code that logs through an ILogger.
#pragma once

#include <cstdint>
#include <string_view>

#include "logging/ilogger.h"

namespace dalvex {

class Node;

// A short-lived local of a node operation; never outlives the node.
class NodeLogger : public ILogger {
 public:
  explicit NodeLogger(const Node& node) : node_(node) {}
  ~NodeLogger() override = default;

  // As the node's own Log: the detail gains "NodeName:<name>".
  void Log(std::int32_t level, std::string_view message, std::string_view context,
           std::string_view detail) override;

 private:
  const Node& node_;
};

}  // namespace dalvex
