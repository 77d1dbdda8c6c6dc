// The objects behind connection, node and tag handles.
#pragma once

#include "connection/connection.h"
#include "connection/node.h"
#include "connection/tag.h"
#include "orsel2.h"

namespace dalvex {

// A handle is the object's address; the handle types are never completed.
inline Connection* FromHandle(orsel2_connection handle) {
  return reinterpret_cast<Connection*>(handle);
}
inline Node* FromHandle(orsel2_node handle) { return reinterpret_cast<Node*>(handle); }
inline Tag* FromHandle(orsel2_tag handle) { return reinterpret_cast<Tag*>(handle); }

inline orsel2_connection ToHandle(Connection* connection) {
  return reinterpret_cast<orsel2_connection>(connection);
}
inline orsel2_node ToHandle(Node* node) { return reinterpret_cast<orsel2_node>(node); }
inline orsel2_tag ToHandle(Tag* tag) { return reinterpret_cast<orsel2_tag>(tag); }

}  // namespace dalvex
