#include "database/orsel_odbc_utl.h"

namespace dalvex {

OrselODBCUtl::OrselODBCUtl(std::string_view data_source, std::int64_t size_limit,
                           std::int32_t log_level)
    : OrselUtl(data_source, size_limit, log_level) {}

OrselODBCUtl::~OrselODBCUtl() = default;

}  // namespace dalvex
