// The configuration update flow's two entry points.
#include "common/data_source_name.h"
#include "interface/call_frame.h"
#include "orsel2.h"

// The configuration tool and its dialog arrive with the update flow; until then a well-formed
// call answers ORSEL2_NOT_IMPLEMENTED and the flow does nothing.
extern "C" {

ORSEL2_API orsel2_result orsel2_updateConfiguration(const char* dataSource, orsel2_string* name) {
  if (dataSource == nullptr || name == nullptr) return ORSEL2_INVALID_ARGUMENT;
  return dalvex::Guarded([&] {
    return dalvex::DataSourceNameProblem(dataSource) ? ORSEL2_INVALID_ARGUMENT
                                                     : ORSEL2_NOT_IMPLEMENTED;
  });
}

ORSEL2_API void UpdateODBCConfigurationW(void*, void*, const orsel2_char16*, int) {}

}  // extern "C"
