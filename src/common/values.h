// The values that node operations fill: elements of a result vector, and rows of them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

// One element of a vector: null, a text or a 32-bit float.
using OrselValue = std::variant<std::monostate, std::string, float>;

// What a vector handle of the host designates: a row of values whose length never changes
// after creation.
struct orsel2_vector_object {
  std::vector<OrselValue> elements;
};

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
