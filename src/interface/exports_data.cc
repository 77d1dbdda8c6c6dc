// Reads and writes of tag values.
#include <memory>
#include <utility>
#include <vector>

#include "common/values.h"
#include "connection/history_row.h"
#include "connection/tag_ref.h"
#include "interface/boundary_time.h"
#include "interface/call_frame.h"
#include "interface/handles.h"
#include "interface/value_objects.h"
#include "orsel2.h"

namespace {

using dalvex::CallHold;
using dalvex::Guarded;
using dalvex::Hold;
using dalvex::TagRefList;

// Short names for the results that the checks and the successful paths below return; an exception
// thrown by a node becomes ORSEL2_FAILED through the frame instead.
constexpr orsel2_result kInvalid = ORSEL2_INVALID_ARGUMENT;
constexpr orsel2_result kOk = ORSEL2_OK;

// A result vector of `count` null elements.
std::unique_ptr<orsel2_vector_object> NullVector(uint32_t count) {
  // Each of the `count` elements is default-constructed. A count of 0 gives an empty vector, which
  // orsel2_nodeGetActiveBatches hands out when the node leaves no result of its own.
  return std::make_unique<orsel2_vector_object>(
      orsel2_vector_object{std::vector<OrselValue>(count)});
}

// The plain batch forms use the current time, signed as their Ex form takes it.
int32_t Now32() { return static_cast<int32_t>(dalvex::CurrentTime32()); }

// The vector behind a live handle with `count` elements; null for any other.
const orsel2_vector_object* ValueVector(orsel2_vector vector, uint32_t count) {
  // Live gives null for a handle that is freed or is not a vector, and a vector of another length
  // is refused the same way. For a count of 3, a live vector of 2 elements gives null, and the
  // caller treats it as a bad handle.
  const orsel2_vector_object* object = dalvex::Live(vector);
  return object != nullptr && object->elements.size() == count ? object : nullptr;
}

// The connection and the tags of a tag-array call, each connection held for the call; null
// when a handle is not a live one of its kind (a null tag included), found before any node is
// called.
const dalvex::Connection* HoldCall(orsel2_connection connection, const orsel2_tag* tags,
                                   uint32_t count, CallHold& hold, TagRefList& refs) {
  // `hold` and `refs` belong to the caller, so the connection and every tag's connection stay
  // held, and the TagRefs stay usable, until the caller's lambda returns.
  const dalvex::Connection* opened = Hold(connection, hold);
  if (opened == nullptr || !dalvex::HoldTags(tags, count, hold, refs)) return nullptr;
  return opened;
}

}  // namespace

// Every call checks its arguments, holds its connection and builds the TagRef list (both
// checks of the handles), creates its results all null, lets the connection hand each node its
// own TagRefs, and only when every node has answered gives the results to the host: on failure
// they are dropped.
extern "C" {

ORSEL2_API orsel2_result orsel2_connectionReadCurrentData(orsel2_connection connection,
                                                          const orsel2_tag* tags, uint32_t count,
                                                          orsel2_vector* values) {
  // The argument checks run inside the frame, so an invalid argument also leaves its meaning as
  // the thread's last error through End.
  return Guarded([&]() -> orsel2_result {
    // A count of 0 is refused, so every result vector below has at least one element.
    if (connection == nullptr || tags == nullptr || values == nullptr || count == 0)
      return kInvalid;
    CallHold hold;
    TagRefList refs;
    const dalvex::Connection* opened = HoldCall(connection, tags, count, hold, refs);
    if (opened == nullptr) return kInvalid;
    auto result = NullVector(count);
    opened->ReadCurrentData(*result, refs);
    *values = dalvex::HandOut(std::move(result));
    return kOk;
  });
}

ORSEL2_API orsel2_result orsel2_connectionReadHistoricalDataEx(orsel2_connection connection,
                                                               const orsel2_tag* tags,
                                                               uint32_t count, int32_t start,
                                                               int32_t step, uint32_t sampleCount,
                                                               orsel2_vector* rows) {
  return Guarded([&]() -> orsel2_result {
    // A negative start or step is refused, as is a sample count of 0, before any handle is looked
    // up.
    if (connection == nullptr || tags == nullptr || count == 0 || start < 0 || step < 0 ||
        sampleCount == 0 || rows == nullptr)
      return kInvalid;
    CallHold hold;
    TagRefList refs;
    const dalvex::Connection* opened = HoldCall(connection, tags, count, hold, refs);
    if (opened == nullptr) return kInvalid;
    // sampleCount rows, one for each time point, each holding `count` values. This is the opposite
    // layout to the discrete read below, which has one row per tag.
    dalvex::ValueMatrix matrix = dalvex::MakeValueMatrix(sampleCount, count);
    opened->ReadHistoricalData(matrix, refs, dalvex::SampleGrid{start, step, sampleCount});
    dalvex::HandOutRows(matrix, rows);
    return kOk;
  });
}

ORSEL2_API orsel2_result orsel2_connectionReadHistoricalData(orsel2_connection connection,
                                                             const orsel2_tag* tags, uint32_t count,
                                                             int32_t time, orsel2_vector* rows) {
  // The single-time form is a step of 0 and one sample, so the grid holds only `time`. There is no
  // frame of its own: the Ex form's frame is the outermost one and ends the call.
  return orsel2_connectionReadHistoricalDataEx(connection, tags, count, time, 0, 1, rows);
}

ORSEL2_API orsel2_result orsel2_connectionReadBatchDataEx(orsel2_connection connection,
                                                          const orsel2_tag* tags, uint32_t count,
                                                          const char* batch, int32_t time,
                                                          orsel2_vector* values) {
  return Guarded([&]() -> orsel2_result {
    // The batch name must be non-null, but its content is not checked here; it is passed to the
    // node as given.
    if (connection == nullptr || tags == nullptr || batch == nullptr || count == 0 || time < 0 ||
        values == nullptr)
      return kInvalid;
    CallHold hold;
    TagRefList refs;
    const dalvex::Connection* opened = HoldCall(connection, tags, count, hold, refs);
    if (opened == nullptr) return kInvalid;
    auto result = NullVector(count);
    opened->ReadBatchData(*result, refs, batch, time);
    *values = dalvex::HandOut(std::move(result));
    return kOk;
  });
}

ORSEL2_API orsel2_result orsel2_connectionReadBatchData(orsel2_connection connection,
                                                        const orsel2_tag* tags, uint32_t count,
                                                        const char* batch, orsel2_vector* values) {
  // Stamps the read with the current time and lets the Ex form check the arguments and frame the
  // call.
  return orsel2_connectionReadBatchDataEx(connection, tags, count, batch, Now32(), values);
}

ORSEL2_API orsel2_result orsel2_connectionReadDiscreteData(orsel2_connection connection,
                                                           const orsel2_tag* tags, uint32_t count,
                                                           const char* batch, int32_t time,
                                                           orsel2_vector* series) {
  return Guarded([&]() -> orsel2_result {
    if (connection == nullptr || tags == nullptr || batch == nullptr || count == 0 || time < 0 ||
        series == nullptr)
      return kInvalid;
    CallHold hold;
    TagRefList refs;
    const dalvex::Connection* opened = HoldCall(connection, tags, count, hold, refs);
    if (opened == nullptr) return kInvalid;
    // One row per tag, each starting empty: the node gives it the length of the series.
    dalvex::ValueMatrix matrix = dalvex::MakeValueMatrix(count, 0);
    opened->ReadDiscreteData(matrix, refs, batch, time);
    dalvex::HandOutRows(matrix, series);
    return kOk;
  });
}

ORSEL2_API orsel2_result orsel2_connectionWriteHistoricalDataEx(orsel2_connection connection,
                                                                const orsel2_tag* tags,
                                                                uint32_t count, int32_t start,
                                                                int32_t step, uint32_t sampleCount,
                                                                const orsel2_vector* values) {
  return Guarded([&]() -> orsel2_result {
    if (connection == nullptr || tags == nullptr || count == 0 || start < 0 || step < 0 ||
        sampleCount == 0 || values == nullptr)
      return kInvalid;
    CallHold hold;
    TagRefList refs;
    const dalvex::Connection* opened = HoldCall(connection, tags, count, hold, refs);
    if (opened == nullptr) return kInvalid;
    // A bad vector ends the call after the time points before it have been written. A text
    // that cannot be written as given, in any of those points, ends it before anything is.
    std::vector<dalvex::HistoryRow> rows;
    rows.reserve(sampleCount);
    for (uint32_t i = 0; i < sampleCount; ++i) {
      // values[i] is read for each time point, so the array must hold sampleCount handles. A break
      // leaves the later entries unread.
      const orsel2_vector_object* vector = ValueVector(values[i], count);
      if (vector == nullptr) break;
      dalvex::CheckWrittenTexts(refs, *vector, "WriteHistoricalData");
      // The time is computed in 64 bits. For example, start 2,000,000,000 with step 100,000,000
      // gives 2,200,000,000 at i = 2, which is past the int32_t range.
      rows.push_back({start + int64_t{i} * step, vector});
    }
    // When values[0] is already bad, the list is empty and no node is called.
    if (!rows.empty()) opened->WriteHistoricalData(refs, rows);
    // For a sample count of 3 with values[1] bad, point 0 is written and the call still reports an
    // invalid argument.
    return rows.size() == sampleCount ? kOk : kInvalid;
  });
}

ORSEL2_API orsel2_result orsel2_connectionWriteHistoricalData(orsel2_connection connection,
                                                              const orsel2_tag* tags,
                                                              uint32_t count, int32_t time,
                                                              orsel2_vector values) {
  // Passes the address of its one handle as a one-element array, with a step of 0 and one sample.
  return orsel2_connectionWriteHistoricalDataEx(connection, tags, count, time, 0, 1, &values);
}

ORSEL2_API orsel2_result orsel2_connectionWriteBatchDataEx(orsel2_connection connection,
                                                           const orsel2_tag* tags, uint32_t count,
                                                           const char* batch, int32_t time,
                                                           orsel2_vector values) {
  return Guarded([&]() -> orsel2_result {
    if (connection == nullptr || tags == nullptr || batch == nullptr || count == 0 || time < 0 ||
        values == nullptr)
      return kInvalid;
    // The vector is checked before the connection is held, so a bad or wrongly sized vector ends
    // the call before any node is reached and nothing is written.
    const orsel2_vector_object* vector = ValueVector(values, count);
    if (vector == nullptr) return kInvalid;
    CallHold hold;
    TagRefList refs;
    const dalvex::Connection* opened = HoldCall(connection, tags, count, hold, refs);
    if (opened == nullptr) return kInvalid;
    // Texts are checked before the write, so a text that cannot be written as given ends the call
    // with nothing written.
    dalvex::CheckWrittenTexts(refs, *vector, "WriteBatchData");
    opened->WriteBatchData(refs, batch, time, *vector);
    return kOk;
  });
}

ORSEL2_API orsel2_result orsel2_connectionWriteBatchData(orsel2_connection connection,
                                                         const orsel2_tag* tags, uint32_t count,
                                                         const char* batch, orsel2_vector values) {
  // Stamps the write with the current time and lets the Ex form check the arguments and frame the
  // call.
  return orsel2_connectionWriteBatchDataEx(connection, tags, count, batch, Now32(), values);
}

ORSEL2_API orsel2_result orsel2_nodeGetActiveBatches(orsel2_node node, int32_t from, int32_t to,
                                                     orsel2_vector* batches) {
  return dalvex::WithHeld(node, [&](dalvex::Node& owned, const CallHold&) {
    // A range whose ends are equal is accepted; only a reversed or negative one is refused.
    if (from < 0 || to < 0 || to < from || batches == nullptr) return kInvalid;
    std::unique_ptr<orsel2_vector_object> result;
    owned.GetActiveBatches(result, from, to);
    // A node that leaves the pointer null still gives the host a live, empty vector, so a
    // successful call always hands out a handle.
    if (result == nullptr) result = NullVector(0);
    *batches = dalvex::HandOut(std::move(result));
    return kOk;
  });
}

ORSEL2_API orsel2_result orsel2_nodeGetBatchTimes(orsel2_node node, const char* batch, int32_t time,
                                                  uint32_t* start, uint32_t* stop) {
  return dalvex::WithHeld(node, [&](dalvex::Node& owned, const CallHold&) {
    if (batch == nullptr || time < 0 || start == nullptr || stop == nullptr) return kInvalid;
    // -1 (all bits set at the boundary) unless the node finds the batch.
    int64_t found_start = -1;
    int64_t found_stop = -1;
    *start = static_cast<uint32_t>(found_start);
    *stop = static_cast<uint32_t>(found_stop);
    // The outputs are written before the node is called, so a node that throws leaves them at the
    // not-found value rather than at whatever the caller's variables held.
    owned.GetBatchTimes(batch, time, found_start, found_stop);
    *start = static_cast<uint32_t>(found_start);
    *stop = static_cast<uint32_t>(found_stop);
    return kOk;
  });
}

}  // extern "C"
