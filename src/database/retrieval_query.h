// QuerySpec: what one retrieval runs and how its rows map onto sample times.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dalvex {

class Session;

struct QuerySpec {
  Session* session = nullptr;  // the session of the caller's lease
  std::string main_statement;
  // Matrix retrieval only: the statement for the value at or before the first sample time.
  std::string initial_statement;
  // Matrix retrieval only: seconds since 1970 of each result row, ascending.
  std::vector<std::int64_t> sample_times;
};

}  // namespace dalvex
