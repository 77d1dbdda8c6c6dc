// Connections, nodes and tags.
#include <memory>

#include "common/data_source_name.h"
#include "interface/boundary_time.h"
#include "interface/call_frame.h"
#include "interface/handles.h"
#include "interface/value_objects.h"
#include "orsel2.h"

using dalvex::FromHandle;

extern "C" {

ORSEL2_API orsel2_result orsel2_connectionOpen(const char* dataSource,
                                               orsel2_connection* connection) {
  if (dataSource == nullptr || connection == nullptr) return ORSEL2_INVALID_ARGUMENT;
  return dalvex::Guarded([&] {
    // Refused before any file is touched: the name becomes part of file names.
    if (dalvex::DataSourceNameProblem(dataSource)) return ORSEL2_INVALID_ARGUMENT;
    // A connection that throws while opening has destroyed what it built; the cause is in the
    // data source's log.
    auto opened = std::make_unique<dalvex::Connection>(dataSource);
    *connection = dalvex::ToHandle(opened.release());
    return ORSEL2_OK;
  });
}

ORSEL2_API orsel2_result orsel2_connectionClose(orsel2_connection connection) {
  delete FromHandle(connection);  // nodes first, then the configuration with its pool and log
  return ORSEL2_OK;
}

ORSEL2_API orsel2_result orsel2_connectionGetNumNodes(orsel2_connection connection,
                                                      uint32_t* count) {
  if (connection == nullptr || count == nullptr) return ORSEL2_INVALID_ARGUMENT;
  *count = static_cast<uint32_t>(FromHandle(connection)->NodeCount());
  return ORSEL2_OK;
}

ORSEL2_API orsel2_result orsel2_connectionGetNode(orsel2_connection connection, uint32_t index,
                                                  orsel2_node* node) {
  if (connection == nullptr || node == nullptr) return ORSEL2_INVALID_ARGUMENT;
  const dalvex::Connection& opened = *FromHandle(connection);
  if (index >= opened.NodeCount()) return ORSEL2_INVALID_ARGUMENT;
  *node = dalvex::ToHandle(&opened.NodeAt(index));
  return ORSEL2_OK;
}

// The machine's time, not the database server's: the connection is not consulted.
ORSEL2_API orsel2_result orsel2_connectionGetCurrentTime(orsel2_connection connection,
                                                         uint32_t* time) {
  if (connection == nullptr || time == nullptr) return ORSEL2_INVALID_ARGUMENT;
  return dalvex::Guarded([&] {
    *time = dalvex::CurrentTime32();
    return ORSEL2_OK;
  });
}

ORSEL2_API orsel2_result orsel2_nodeGetName(orsel2_node node, orsel2_string* name) {
  if (node == nullptr || name == nullptr) return ORSEL2_INVALID_ARGUMENT;
  return dalvex::HandOutString(FromHandle(node)->Name(), name);
}

ORSEL2_API orsel2_result orsel2_nodeGetNumTags(orsel2_node node, uint32_t* count) {
  if (node == nullptr || count == nullptr) return ORSEL2_INVALID_ARGUMENT;
  *count = static_cast<uint32_t>(FromHandle(node)->TagCount());
  return ORSEL2_OK;
}

ORSEL2_API orsel2_result orsel2_nodeGetTag(orsel2_node node, uint32_t index, orsel2_tag* tag) {
  if (node == nullptr || tag == nullptr) return ORSEL2_INVALID_ARGUMENT;
  const dalvex::Node& owner = *FromHandle(node);
  if (index >= owner.TagCount()) return ORSEL2_INVALID_ARGUMENT;
  *tag = dalvex::ToHandle(&owner.TagAt(index));
  return ORSEL2_OK;
}

// Nodes have no sub-nodes.
ORSEL2_API orsel2_result orsel2_nodeGetNumNodes(orsel2_node node, uint32_t* count) {
  if (node == nullptr || count == nullptr) return ORSEL2_INVALID_ARGUMENT;
  *count = 0;
  return ORSEL2_OK;
}

ORSEL2_API orsel2_result orsel2_nodeGetNode(orsel2_node, uint32_t, orsel2_node*) {
  return ORSEL2_INVALID_ARGUMENT;
}

ORSEL2_API orsel2_result orsel2_tagGetName(orsel2_tag tag, orsel2_string* name) {
  if (tag == nullptr || name == nullptr) return ORSEL2_INVALID_ARGUMENT;
  return dalvex::HandOutString(FromHandle(tag)->Name(), name);
}

// Every tag reports itself as updated now.
ORSEL2_API orsel2_result orsel2_tagGetUpdateTime(orsel2_tag tag, uint32_t* time) {
  if (tag == nullptr || time == nullptr) return ORSEL2_INVALID_ARGUMENT;
  return dalvex::Guarded([&] {
    *time = dalvex::CurrentTime32();
    return ORSEL2_OK;
  });
}

ORSEL2_API orsel2_result orsel2_tagGetWriteAccess(orsel2_tag tag, uint32_t* access) {
  if (tag == nullptr || access == nullptr) return ORSEL2_INVALID_ARGUMENT;
  return dalvex::Guarded([&] {
    const dalvex::Tag& owned = *dalvex::FromHandle(tag);
    static_assert(static_cast<uint32_t>(dalvex::WriteAccess::kNone) == ORSEL2_WRITE_NONE &&
                  static_cast<uint32_t>(dalvex::WriteAccess::kValue) == ORSEL2_WRITE_VALUE &&
                  static_cast<uint32_t>(dalvex::WriteAccess::kKeyColumn) ==
                      ORSEL2_WRITE_KEY_COLUMN);
    *access = static_cast<uint32_t>(owned.OwningNode().AccessOf(owned));
    return ORSEL2_OK;
  });
}

}  // extern "C"
