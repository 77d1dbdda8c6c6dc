// Reads and writes of tag values.
#include <memory>
#include <optional>

#include "common/values.h"
#include "connection/tag_ref.h"
#include "interface/boundary_time.h"
#include "interface/call_frame.h"
#include "interface/handles.h"
#include "interface/value_objects.h"
#include "orsel2.h"

namespace {

using dalvex::FromHandle;
using dalvex::Guarded;
using dalvex::TagRefList;

constexpr orsel2_result kInvalid = ORSEL2_INVALID_ARGUMENT;
constexpr orsel2_result kOk = ORSEL2_OK;

// One TagRef per array position; nothing when a handle is null, which is an invalid argument
// found before any node is called.
std::optional<TagRefList> BuildTagRefs(const orsel2_tag* tags, uint32_t count) {
  TagRefList refs;
  refs.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    if (tags[i] == nullptr) return std::nullopt;
    refs.push_back(dalvex::TagRef{FromHandle(tags[i]), i});
  }
  return refs;
}

// A result vector of `count` null elements.
std::unique_ptr<orsel2_vector_object> NullVector(uint32_t count) {
  return std::make_unique<orsel2_vector_object>(
      orsel2_vector_object{std::vector<OrselValue>(count)});
}

// Hands the rows to the host; nothing can fail any more.
void HandOutRows(dalvex::ValueMatrix& matrix, orsel2_vector* out) noexcept {
  for (std::size_t i = 0; i < matrix.size(); ++i) out[i] = matrix[i].release();
}

// The plain batch forms use the current time, signed as their Ex form takes it.
int32_t Now32() { return static_cast<int32_t>(dalvex::CurrentTime32()); }

bool IsValueVector(orsel2_vector vector, uint32_t count) {
  return vector != nullptr && vector->elements.size() == count;
}

}  // namespace

// Every call checks its arguments, builds the TagRef list (also a check), creates its results
// all null, lets the connection hand each node its own TagRefs, and only when every node has
// answered gives the results to the host: on failure they are dropped.
extern "C" {

ORSEL2_API orsel2_result orsel2_connectionReadCurrentData(orsel2_connection connection,
                                                          const orsel2_tag* tags, uint32_t count,
                                                          orsel2_vector* values) {
  if (connection == nullptr || tags == nullptr || values == nullptr || count == 0) return kInvalid;
  return Guarded([&] {
    const std::optional<TagRefList> refs = BuildTagRefs(tags, count);
    if (!refs) return kInvalid;
    auto result = NullVector(count);
    FromHandle(connection)->ReadCurrentData(*result, *refs);
    *values = result.release();
    return kOk;
  });
}

ORSEL2_API orsel2_result orsel2_connectionReadHistoricalDataEx(orsel2_connection connection,
                                                               const orsel2_tag* tags,
                                                               uint32_t count, int32_t start,
                                                               int32_t step, uint32_t sampleCount,
                                                               orsel2_vector* rows) {
  if (connection == nullptr || tags == nullptr || count == 0 || start < 0 || step < 0 ||
      sampleCount == 0 || rows == nullptr)
    return kInvalid;
  return Guarded([&] {
    const std::optional<TagRefList> refs = BuildTagRefs(tags, count);
    if (!refs) return kInvalid;
    dalvex::ValueMatrix matrix = dalvex::MakeValueMatrix(sampleCount, count);
    FromHandle(connection)->ReadHistoricalData(matrix, *refs, start, step, sampleCount);
    HandOutRows(matrix, rows);
    return kOk;
  });
}

ORSEL2_API orsel2_result orsel2_connectionReadHistoricalData(orsel2_connection connection,
                                                             const orsel2_tag* tags, uint32_t count,
                                                             int32_t time, orsel2_vector* rows) {
  return orsel2_connectionReadHistoricalDataEx(connection, tags, count, time, 0, 1, rows);
}

ORSEL2_API orsel2_result orsel2_connectionReadBatchDataEx(orsel2_connection connection,
                                                          const orsel2_tag* tags, uint32_t count,
                                                          const char* batch, int32_t time,
                                                          orsel2_vector* values) {
  if (connection == nullptr || tags == nullptr || batch == nullptr || count == 0 || time < 0 ||
      values == nullptr)
    return kInvalid;
  return Guarded([&] {
    const std::optional<TagRefList> refs = BuildTagRefs(tags, count);
    if (!refs) return kInvalid;
    auto result = NullVector(count);
    FromHandle(connection)->ReadBatchData(*result, *refs, batch, time);
    *values = result.release();
    return kOk;
  });
}

ORSEL2_API orsel2_result orsel2_connectionReadBatchData(orsel2_connection connection,
                                                        const orsel2_tag* tags, uint32_t count,
                                                        const char* batch, orsel2_vector* values) {
  return orsel2_connectionReadBatchDataEx(connection, tags, count, batch, Now32(), values);
}

ORSEL2_API orsel2_result orsel2_connectionReadDiscreteData(orsel2_connection connection,
                                                           const orsel2_tag* tags, uint32_t count,
                                                           const char* batch, int32_t time,
                                                           orsel2_vector* series) {
  if (connection == nullptr || tags == nullptr || batch == nullptr || count == 0 || time < 0 ||
      series == nullptr)
    return kInvalid;
  return Guarded([&] {
    const std::optional<TagRefList> refs = BuildTagRefs(tags, count);
    if (!refs) return kInvalid;
    // One row per tag, each starting empty: the node gives it the length of the series.
    dalvex::ValueMatrix matrix = dalvex::MakeValueMatrix(count, 0);
    FromHandle(connection)->ReadDiscreteData(matrix, *refs, batch, time);
    HandOutRows(matrix, series);
    return kOk;
  });
}

ORSEL2_API orsel2_result orsel2_connectionWriteHistoricalDataEx(orsel2_connection connection,
                                                                const orsel2_tag* tags,
                                                                uint32_t count, int32_t start,
                                                                int32_t step, uint32_t sampleCount,
                                                                const orsel2_vector* values) {
  if (connection == nullptr || tags == nullptr || count == 0 || start < 0 || step < 0 ||
      sampleCount == 0 || values == nullptr)
    return kInvalid;
  return Guarded([&] {
    const std::optional<TagRefList> refs = BuildTagRefs(tags, count);
    if (!refs) return kInvalid;
    // Each time point's vector is checked just before that point is written: a bad vector ends
    // the call after the points before it have been written. A text that cannot be written as
    // given, in any of those points, ends it before anything is.
    for (uint32_t i = 0; i < sampleCount && IsValueVector(values[i], count); ++i)
      dalvex::CheckWrittenTexts(*refs, *values[i], "WriteHistoricalData");
    for (uint32_t i = 0; i < sampleCount; ++i) {
      if (!IsValueVector(values[i], count)) return kInvalid;
      FromHandle(connection)->WriteHistoricalData(*refs, start + int64_t{i} * step, *values[i]);
    }
    return kOk;
  });
}

ORSEL2_API orsel2_result orsel2_connectionWriteHistoricalData(orsel2_connection connection,
                                                              const orsel2_tag* tags,
                                                              uint32_t count, int32_t time,
                                                              orsel2_vector values) {
  return orsel2_connectionWriteHistoricalDataEx(connection, tags, count, time, 0, 1, &values);
}

ORSEL2_API orsel2_result orsel2_connectionWriteBatchDataEx(orsel2_connection connection,
                                                           const orsel2_tag* tags, uint32_t count,
                                                           const char* batch, int32_t time,
                                                           orsel2_vector values) {
  if (connection == nullptr || tags == nullptr || batch == nullptr || count == 0 || time < 0 ||
      !IsValueVector(values, count))
    return kInvalid;
  return Guarded([&] {
    const std::optional<TagRefList> refs = BuildTagRefs(tags, count);
    if (!refs) return kInvalid;
    dalvex::CheckWrittenTexts(*refs, *values, "WriteBatchData");
    FromHandle(connection)->WriteBatchData(*refs, batch, time, *values);
    return kOk;
  });
}

ORSEL2_API orsel2_result orsel2_connectionWriteBatchData(orsel2_connection connection,
                                                         const orsel2_tag* tags, uint32_t count,
                                                         const char* batch, orsel2_vector values) {
  return orsel2_connectionWriteBatchDataEx(connection, tags, count, batch, Now32(), values);
}

ORSEL2_API orsel2_result orsel2_nodeGetActiveBatches(orsel2_node node, int32_t from, int32_t to,
                                                     orsel2_vector* batches) {
  if (node == nullptr || from < 0 || to < 0 || to < from || batches == nullptr) return kInvalid;
  return Guarded([&] {
    std::unique_ptr<orsel2_vector_object> result;
    FromHandle(node)->GetActiveBatches(result, from, to);
    if (result == nullptr) result = NullVector(0);
    *batches = result.release();
    return kOk;
  });
}

ORSEL2_API orsel2_result orsel2_nodeGetBatchTimes(orsel2_node node, const char* batch, int32_t time,
                                                  uint32_t* start, uint32_t* stop) {
  if (node == nullptr || batch == nullptr || time < 0 || start == nullptr || stop == nullptr)
    return kInvalid;
  return Guarded([&] {
    // -1 (all bits set at the boundary) unless the node finds the batch.
    int64_t found_start = -1;
    int64_t found_stop = -1;
    *start = static_cast<uint32_t>(found_start);
    *stop = static_cast<uint32_t>(found_stop);
    FromHandle(node)->GetBatchTimes(batch, time, found_start, found_stop);
    *start = static_cast<uint32_t>(found_start);
    *stop = static_cast<uint32_t>(found_stop);
    return kOk;
  });
}

}  // extern "C"
