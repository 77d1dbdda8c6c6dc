// Connections, nodes and tags.
#include <memory>

#include "common/data_source_name.h"
#include "interface/boundary_time.h"
#include "interface/call_frame.h"
#include "interface/handles.h"
#include "interface/value_objects.h"
#include "nodes/node_factory.h"
#include "orsel2.h"

using dalvex::CallHold;
using dalvex::Guarded;
using dalvex::WithHeld;

namespace {
constexpr orsel2_result kInvalid = ORSEL2_INVALID_ARGUMENT;
constexpr orsel2_result kOk = ORSEL2_OK;
}  // namespace

// Each function runs in the call frame, its argument checks included, and holds the connection
// it names, or that of its node or tag, for as long as it runs; a handle that is not a live one
// of the expected kind is an invalid argument.
extern "C" {

ORSEL2_API orsel2_result orsel2_connectionOpen(const char* dataSource,
                                               orsel2_connection* connection) {
  return Guarded([&]() -> orsel2_result {
    if (dataSource == nullptr || connection == nullptr) return kInvalid;
    // Refused before any file is touched: the name becomes part of file names.
    if (dalvex::DataSourceNameProblem(dataSource)) return kInvalid;
    // A connection that throws while opening has destroyed what it built; the cause is in the
    // data source's log.
    *connection =
        dalvex::HandOut(std::make_unique<dalvex::Connection>(dataSource, dalvex::MakeNode));
    return ORSEL2_OK;
  });
}

// Nodes first, then the configuration with its pool and log, once the calls still running on
// the connection have ended.
ORSEL2_API orsel2_result orsel2_connectionClose(orsel2_connection connection) {
  return Guarded([&]() -> orsel2_result {
    if (connection == nullptr) return kOk;
    return dalvex::Close(connection) ? kOk : kInvalid;
  });
}

ORSEL2_API orsel2_result orsel2_connectionGetNumNodes(orsel2_connection connection,
                                                      uint32_t* count) {
  return WithHeld(connection, [&](const dalvex::Connection& opened, const CallHold&) {
    if (count == nullptr) return kInvalid;
    *count = static_cast<uint32_t>(opened.NodeCount());
    return kOk;
  });
}

ORSEL2_API orsel2_result orsel2_connectionGetNode(orsel2_connection connection, uint32_t index,
                                                  orsel2_node* node) {
  return WithHeld(connection, [&](const dalvex::Connection& opened, const CallHold& hold) {
    if (node == nullptr) return kInvalid;
    if (index >= opened.NodeCount()) return kInvalid;
    *node = dalvex::NodeHandle(hold, index);
    return kOk;
  });
}

// The machine's time, not the database server's: the connection is only checked, not
// consulted.
ORSEL2_API orsel2_result orsel2_connectionGetCurrentTime(orsel2_connection connection,
                                                         uint32_t* time) {
  return WithHeld(connection, [&](const dalvex::Connection&, const CallHold&) {
    if (time == nullptr) return kInvalid;
    *time = dalvex::CurrentTime32();
    return kOk;
  });
}

ORSEL2_API orsel2_result orsel2_nodeGetName(orsel2_node node, orsel2_string* name) {
  return WithHeld(node, [&](const dalvex::Node& owned, const CallHold&) {
    if (name == nullptr) return kInvalid;
    return dalvex::HandOutString(owned.Name(), name);
  });
}

ORSEL2_API orsel2_result orsel2_nodeGetNumTags(orsel2_node node, uint32_t* count) {
  return WithHeld(node, [&](const dalvex::Node& owned, const CallHold&) {
    if (count == nullptr) return kInvalid;
    *count = static_cast<uint32_t>(owned.TagCount());
    return kOk;
  });
}

ORSEL2_API orsel2_result orsel2_nodeGetTag(orsel2_node node, uint32_t index, orsel2_tag* tag) {
  return WithHeld(node, [&](const dalvex::Node& owned, const CallHold& hold) {
    if (tag == nullptr) return kInvalid;
    if (index >= owned.TagCount()) return kInvalid;
    *tag = dalvex::TagHandle(hold, node, index);
    return kOk;
  });
}

// Nodes have no sub-nodes.
ORSEL2_API orsel2_result orsel2_nodeGetNumNodes(orsel2_node node, uint32_t* count) {
  return WithHeld(node, [&](const dalvex::Node&, const CallHold&) {
    if (count == nullptr) return kInvalid;
    *count = 0;
    return kOk;
  });
}

ORSEL2_API orsel2_result orsel2_nodeGetNode(orsel2_node, uint32_t, orsel2_node*) {
  return Guarded([] { return kInvalid; });
}

ORSEL2_API orsel2_result orsel2_tagGetName(orsel2_tag tag, orsel2_string* name) {
  return WithHeld(tag, [&](const dalvex::Tag& owned, const CallHold&) {
    if (name == nullptr) return kInvalid;
    return dalvex::HandOutString(owned.Name(), name);
  });
}

// Every tag reports itself as updated now.
ORSEL2_API orsel2_result orsel2_tagGetUpdateTime(orsel2_tag tag, uint32_t* time) {
  return WithHeld(tag, [&](const dalvex::Tag&, const CallHold&) {
    if (time == nullptr) return kInvalid;
    *time = dalvex::CurrentTime32();
    return kOk;
  });
}

ORSEL2_API orsel2_result orsel2_tagGetWriteAccess(orsel2_tag tag, uint32_t* access) {
  return WithHeld(tag, [&](const dalvex::Tag& owned, const CallHold&) {
    if (access == nullptr) return kInvalid;
    static_assert(static_cast<uint32_t>(dalvex::WriteAccess::kNone) == ORSEL2_WRITE_NONE &&
                  static_cast<uint32_t>(dalvex::WriteAccess::kValue) == ORSEL2_WRITE_VALUE &&
                  static_cast<uint32_t>(dalvex::WriteAccess::kKeyColumn) ==
                      ORSEL2_WRITE_KEY_COLUMN);
    *access = static_cast<uint32_t>(owned.OwningNode().AccessOf(owned));
    return kOk;
  });
}

}  // extern "C"
