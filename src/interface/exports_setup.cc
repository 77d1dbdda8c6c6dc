// Set-up, identity, the last error of the calling thread, and the one data call that is not
// implemented.
#include "common/version.h"
#include "interface/call_frame.h"
#include "interface/value_objects.h"
#include "orsel2.h"

extern "C" {

// Set-up succeeds without a frame: it neither fails nor changes the last error.
ORSEL2_API orsel2_result orsel2_initialize(void) { return ORSEL2_OK; }

ORSEL2_API orsel2_result orsel2_uninitialize(void) { return ORSEL2_OK; }

ORSEL2_API orsel2_result orsel2_getIdentity(orsel2_string* identity) {
  return dalvex::Guarded([&]() -> orsel2_result {
    if (identity == nullptr) return ORSEL2_INVALID_ARGUMENT;
    return dalvex::HandOutString(dalvex::VersionText(), identity);
  });
}

ORSEL2_API orsel2_result orsel2_connectionWriteDiscreteData(orsel2_connection, const orsel2_tag*,
                                                            uint32_t, const char*, int32_t,
                                                            const orsel2_vector*) {
  return dalvex::Guarded([] { return orsel2_result{ORSEL2_NOT_IMPLEMENTED}; });
}

// Outside the frame: reading the last error must not change it. An exhausted allocation gives
// ORSEL2_FAILED and leaves the last error as it was.
ORSEL2_API orsel2_result orsel2_getLastError(orsel2_string* error) {
  if (error == nullptr) return ORSEL2_INVALID_ARGUMENT;
  try {
    return dalvex::HandOutString(dalvex::LastError(), error);
  } catch (...) {
    return ORSEL2_FAILED;
  }
}

}  // extern "C"
