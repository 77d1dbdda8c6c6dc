/*
 * Forwards every entry unchanged to the node's own Log, which adds the node's identity.
 */
#include "connection/node_logger.h"

#include "connection/node.h"

namespace dalvex {

void NodeLogger::Log(std::int32_t level, std::string_view message, std::string_view context,
                     std::string_view detail) {
  node_.Log(level, message, context, detail);
}

}  // namespace dalvex
