// OrselODBCUtl: the database utility of one configuration, which is also its logger.
#pragma once

#include <cstdint>
#include <string_view>

#include "logging/orsel_utl.h"

namespace dalvex {

// Each Configuration owns one. It logs like OrselUtl and will own the pool of database
// sessions of its connection.
class OrselODBCUtl : public OrselUtl {
 public:
  OrselODBCUtl(std::string_view data_source, std::int64_t size_limit = kDefaultLogFileSize,
               std::int32_t log_level = kDefaultLogLevel);
  ~OrselODBCUtl() override;
};

}  // namespace dalvex
