// The live objects behind the host's handles. A host that passes a handle of the wrong kind, of a
// closed connection or of a freed string or vector gets ORSEL2_INVALID_ARGUMENT: a handle is
// looked up among the live ones, never followed as an address.
//
// A handle is a number that names one object and its kind, handed out once and never again in
// the life of the process, so a stale handle cannot come to designate a newer object. The
// objects stay where they are; the registry maps each live handle to its object and, for nodes
// and tags, to the connection that owns them. One mutex guards the registry; it is held only to
// look up, add or remove handles, never while an object is used.
//
// A call on a connection, or on one of its nodes or tags, holds that connection open through a
// CallHold. Closing a connection first turns away every later call (ORSEL2_INVALID_ARGUMENT),
// then waits until the calls that hold it have ended, and only then removes its handles and
// destroys it. Strings and vectors are not held: a host must not free one while another call
// uses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/values.h"
#include "connection/connection.h"
#include "connection/node.h"
#include "connection/tag.h"
#include "connection/tag_ref.h"
#include "interface/call_frame.h"
#include "interface/value_objects.h"
#include "orsel2.h"

namespace dalvex {

struct OpenConnection;

// The connections that one call uses, held open until the call ends. Filled by the Hold
// functions; a call that names handles of several connections (tags of another connection in a
// tag array) holds each of them.
class CallHold {
 public:
  CallHold() = default;
  ~CallHold();  // lets a close that waits for this call go on
  CallHold(const CallHold&) = delete;
  CallHold& operator=(const CallHold&) = delete;

 private:
  friend class HandleRegistry;
  OpenConnection* first_ = nullptr;
  std::vector<OpenConnection*> others_;
};

// The object behind a live handle of the expected kind, its connection held by `hold`; null for
// a null handle, a handle of another kind, or one of a connection that is closed or closing.
Connection* Hold(orsel2_connection handle, CallHold& hold);
Node* Hold(orsel2_node handle, CallHold& hold);
const Tag* Hold(orsel2_tag handle, CallHold& hold);
// One TagRef per array position, each tag's connection held; false, with `refs` incomplete, as
// soon as one handle is not a live tag.
bool HoldTags(const orsel2_tag* tags, std::uint32_t count, CallHold& hold, TagRefList& refs);

// The handle of node `index` of the connection held first by `hold` (index < NodeCount()), and
// of tag `index` of `node`, a node held by `hold` (index < TagCount()).
orsel2_node NodeHandle(const CallHold& hold, std::size_t index);
orsel2_tag TagHandle(const CallHold& hold, orsel2_node node, std::size_t index);

// The frame of a call on one connection, node or tag: inside Guarded, runs `work(object,
// hold)` with the live object behind `handle` and its connection held; ORSEL2_INVALID_ARGUMENT
// when the handle is not a live one of its kind.
template <typename Handle, typename Work>
orsel2_result WithHeld(Handle handle, Work&& work) noexcept {
  return Guarded([&]() -> orsel2_result {
    CallHold hold;
    auto* object = Hold(handle, hold);
    if (object == nullptr) return ORSEL2_INVALID_ARGUMENT;
    return work(*object, hold);
  });
}

// Registers an opened connection with its nodes and tags and gives its handle. When memory runs
// out the exception passes on and the connection is destroyed.
orsel2_connection HandOut(std::unique_ptr<Connection> connection);
// Turns away new calls on the connection, waits for those that hold it, removes its handles
// and those of its nodes and tags, and destroys it. False, and nothing done, when the handle is
// not a live connection (closed before, or being closed by another thread).
bool Close(orsel2_connection handle);

// Strings and vectors, live from the call that hands them out until they are freed.
orsel2_string_object* Live(orsel2_string handle);
orsel2_vector_object* Live(orsel2_vector handle);
// Registers the object and gives its handle; when memory runs out the exception passes on and
// the object is destroyed.
orsel2_string HandOut(std::unique_ptr<orsel2_string_object> string);
orsel2_vector HandOut(std::unique_ptr<orsel2_vector_object> vector);
// Registers every row and moves it to out[i], or, when memory runs out, none: the exception
// passes on and the rows stay in `rows`.
void HandOutRows(ValueMatrix& rows, orsel2_vector* out);
// Removes the handle and destroys its object; false, and nothing done, when it is not live.
bool Free(orsel2_string handle);
bool Free(orsel2_vector handle);

}  // namespace dalvex
