// Set-up, identity, and the one data call that is not implemented.
#include "common/version.h"
#include "interface/call_frame.h"
#include "interface/value_objects.h"
#include "orsel2.h"

extern "C" {

ORSEL2_API orsel2_result orsel2_initialize(void) { return ORSEL2_OK; }

ORSEL2_API orsel2_result orsel2_uninitialize(void) { return ORSEL2_OK; }

ORSEL2_API orsel2_result orsel2_getIdentity(orsel2_string* identity) {
  if (identity == nullptr) return ORSEL2_INVALID_ARGUMENT;
  return dalvex::Guarded([&] { return dalvex::HandOutString(dalvex::VersionText(), identity); });
}

ORSEL2_API orsel2_result orsel2_connectionWriteDiscreteData(orsel2_connection, const orsel2_tag*,
                                                            uint32_t, const char*, int32_t,
                                                            const orsel2_vector*) {
  return ORSEL2_NOT_IMPLEMENTED;
}

}  // extern "C"
