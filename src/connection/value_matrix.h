// Result holders that node operations fill.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "interface/value_objects.h"

namespace dalvex {

// One vector object per row, owned until the rows are handed to the host.
using ValueMatrix = std::vector<std::unique_ptr<orsel2_vector_object>>;

// `rows` rows of `width` null elements each.
inline ValueMatrix MakeValueMatrix(std::size_t rows, std::size_t width) {
  ValueMatrix matrix;
  matrix.reserve(rows);
  for (std::size_t i = 0; i < rows; ++i)
    matrix.push_back(std::make_unique<orsel2_vector_object>(
        orsel2_vector_object{std::vector<OrselValue>(width)}));
  return matrix;
}

}  // namespace dalvex
