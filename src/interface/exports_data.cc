// Reads and writes of tag values.
#include "interface/call_frame.h"
#include "interface/value_objects.h"
#include "orsel2.h"
#include "platform/clock.h"

namespace {

constexpr orsel2_result kInvalid = ORSEL2_INVALID_ARGUMENT;

// A null handle inside the tag array is an invalid argument, found before any node is called.
bool HasNullTag(const orsel2_tag* tags, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    if (tags[i] == nullptr) return true;
  }
  return false;
}

// The plain batch forms use the current time cut to 32 bits; from 2038 on it is negative and
// the Ex form rejects it as an invalid time.
int32_t CurrentTime32() {
  return static_cast<int32_t>(static_cast<uint32_t>(dalvex::platform::NowSeconds()));
}

bool IsValueVector(orsel2_vector vector, uint32_t count) {
  return vector != nullptr && vector->elements.size() == count;
}

}  // namespace

// The dispatch to nodes arrives with the connection and its nodes; until then every call that
// passes its argument checks answers ORSEL2_NOT_IMPLEMENTED.
extern "C" {

ORSEL2_API orsel2_result orsel2_connectionReadCurrentData(orsel2_connection connection,
                                                          const orsel2_tag* tags, uint32_t count,
                                                          orsel2_vector* values) {
  if (connection == nullptr || tags == nullptr || values == nullptr || count == 0) return kInvalid;
  if (HasNullTag(tags, count)) return kInvalid;
  return ORSEL2_NOT_IMPLEMENTED;
}

ORSEL2_API orsel2_result orsel2_connectionReadHistoricalDataEx(orsel2_connection connection,
                                                               const orsel2_tag* tags,
                                                               uint32_t count, int32_t start,
                                                               int32_t step, uint32_t sampleCount,
                                                               orsel2_vector* rows) {
  if (connection == nullptr || tags == nullptr || count == 0 || start < 0 || step < 0 ||
      sampleCount == 0 || rows == nullptr)
    return kInvalid;
  if (HasNullTag(tags, count)) return kInvalid;
  return ORSEL2_NOT_IMPLEMENTED;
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
  if (HasNullTag(tags, count)) return kInvalid;
  return ORSEL2_NOT_IMPLEMENTED;
}

ORSEL2_API orsel2_result orsel2_connectionReadBatchData(orsel2_connection connection,
                                                        const orsel2_tag* tags, uint32_t count,
                                                        const char* batch, orsel2_vector* values) {
  return orsel2_connectionReadBatchDataEx(connection, tags, count, batch, CurrentTime32(), values);
}

ORSEL2_API orsel2_result orsel2_connectionReadDiscreteData(orsel2_connection connection,
                                                           const orsel2_tag* tags, uint32_t count,
                                                           const char* batch, int32_t time,
                                                           orsel2_vector* series) {
  if (connection == nullptr || tags == nullptr || batch == nullptr || count == 0 || time < 0 ||
      series == nullptr)
    return kInvalid;
  if (HasNullTag(tags, count)) return kInvalid;
  return ORSEL2_NOT_IMPLEMENTED;
}

ORSEL2_API orsel2_result orsel2_connectionWriteHistoricalDataEx(orsel2_connection connection,
                                                                const orsel2_tag* tags,
                                                                uint32_t count, int32_t start,
                                                                int32_t step, uint32_t sampleCount,
                                                                const orsel2_vector* values) {
  if (connection == nullptr || tags == nullptr || count == 0 || start < 0 || step < 0 ||
      sampleCount == 0 || values == nullptr)
    return kInvalid;
  if (HasNullTag(tags, count)) return kInvalid;
  // Each time point's vector is checked just before that point is written.
  for (uint32_t i = 0; i < sampleCount; ++i) {
    if (!IsValueVector(values[i], count)) return kInvalid;
  }
  return ORSEL2_NOT_IMPLEMENTED;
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
  if (HasNullTag(tags, count)) return kInvalid;
  return ORSEL2_NOT_IMPLEMENTED;
}

ORSEL2_API orsel2_result orsel2_connectionWriteBatchData(orsel2_connection connection,
                                                         const orsel2_tag* tags, uint32_t count,
                                                         const char* batch, orsel2_vector values) {
  return orsel2_connectionWriteBatchDataEx(connection, tags, count, batch, CurrentTime32(), values);
}

ORSEL2_API orsel2_result orsel2_nodeGetActiveBatches(orsel2_node node, int32_t from, int32_t to,
                                                     orsel2_vector* batches) {
  if (node == nullptr || from < 0 || to < 0 || to < from || batches == nullptr) return kInvalid;
  return ORSEL2_NOT_IMPLEMENTED;
}

ORSEL2_API orsel2_result orsel2_nodeGetBatchTimes(orsel2_node node, const char* batch, int32_t time,
                                                  uint32_t* start, uint32_t* stop) {
  if (node == nullptr || batch == nullptr || time < 0 || start == nullptr || stop == nullptr)
    return kInvalid;
  return ORSEL2_NOT_IMPLEMENTED;
}

}  // extern "C"
