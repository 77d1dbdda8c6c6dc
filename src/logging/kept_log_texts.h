// Log texts that name code this library no longer has. Hosts and tools search the log for
// them, so they keep the words they were first written with; each says what writes it now.
#pragma once

#include <string_view>

namespace dalvex::kept_log_texts {

// A node that cannot be built at open, written by Connection::CreateNodes (there is no lambda).
inline constexpr std::string_view kNodeBuildContext = "Connection::{ctor}::<lambda_1>::operator ()";

// A field that cannot become a value, written by the free function UpdateVectorFromField.
inline constexpr std::string_view kValueConversionContext = "OrselODBCUtl::UpdateVectorFromField";

// Stored credentials that cannot be decrypted, written by the free function DecryptCredentials
// of the configuration layer.
inline constexpr std::string_view kDecryptContext = "OrselUtl::DecryptCredentials";

// The first words of the entries and errors of a one-row statement: a current read, and also
// the row at or before the start of a historical read, which RetrieveMatData runs through
// RetrieveVecData.
inline constexpr std::string_view kFirstRowOperation = "RetrieveVecData";

}  // namespace dalvex::kept_log_texts
