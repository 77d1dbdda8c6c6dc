// The string and vector objects that cross the boundary as opaque handles.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/values.h"
#include "orsel2.h"

struct orsel2_string_object {
  std::string text;
};

namespace dalvex {

// The element type code of a value: ORSEL2_TYPE_STRING, ORSEL2_TYPE_FLOAT or ORSEL2_TYPE_NULL.
inline std::uint32_t ElementType(const OrselValue& value) {
  if (std::holds_alternative<std::string>(value)) return ORSEL2_TYPE_STRING;
  if (std::holds_alternative<float>(value)) return ORSEL2_TYPE_FLOAT;
  return ORSEL2_TYPE_NULL;
}

// Gives the host a new string object holding a copy of `text`; returns ORSEL2_OK. Every function
// that hands out text goes through it, inside the call frame, which turns an exhausted
// allocation into ORSEL2_FAILED.
orsel2_result HandOutString(std::string_view text, orsel2_string* out);

}  // namespace dalvex
