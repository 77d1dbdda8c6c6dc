// String and vector objects.
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "interface/call_frame.h"
#include "interface/value_objects.h"
#include "orsel2.h"

using dalvex::Guarded;

namespace dalvex {

orsel2_result HandOutString(std::string_view text, orsel2_string* out) noexcept {
  return Guarded([&] {
    *out = new orsel2_string_object{std::string(text)};
    return ORSEL2_OK;
  });
}

}  // namespace dalvex

namespace {

bool InRange(orsel2_vector vector, uint32_t index) { return index < vector->elements.size(); }

// Builds the new value first, then moves it in, so the old content is released exactly once.
orsel2_result SetElement(orsel2_vector vector, uint32_t index, OrselValue value) {
  vector->elements[index] = std::move(value);
  return ORSEL2_OK;
}

}  // namespace

extern "C" {

ORSEL2_API orsel2_result orsel2_stringCreate(const char* text, orsel2_string* string) {
  if (text == nullptr || string == nullptr) return ORSEL2_INVALID_ARGUMENT;
  return dalvex::HandOutString(text, string);
}

ORSEL2_API orsel2_result orsel2_stringCopy(orsel2_string string, char* buffer, uint32_t* size) {
  if (string == nullptr || size == nullptr) return ORSEL2_INVALID_ARGUMENT;
  const uint32_t capacity = *size;
  const auto length = static_cast<uint32_t>(string->text.size());
  *size = length;
  if (capacity < length) return ORSEL2_BUFFER_TOO_SMALL;
  if (length == 0) return ORSEL2_OK;
  if (buffer == nullptr) return ORSEL2_INVALID_ARGUMENT;
  std::memcpy(buffer, string->text.data(), length);
  return ORSEL2_OK;
}

ORSEL2_API orsel2_result orsel2_stringFree(orsel2_string string) {
  delete string;
  return ORSEL2_OK;
}

ORSEL2_API orsel2_result orsel2_vectorCreate(uint32_t length, orsel2_vector* vector) {
  if (vector == nullptr) return ORSEL2_INVALID_ARGUMENT;
  return Guarded([&] {
    *vector = new orsel2_vector_object{std::vector<OrselValue>(length)};
    return ORSEL2_OK;
  });
}

ORSEL2_API orsel2_result orsel2_vectorFree(orsel2_vector vector) {
  delete vector;
  return ORSEL2_OK;
}

ORSEL2_API orsel2_result orsel2_vectorGetLength(orsel2_vector vector, uint32_t* length) {
  if (vector == nullptr || length == nullptr) return ORSEL2_INVALID_ARGUMENT;
  *length = static_cast<uint32_t>(vector->elements.size());
  return ORSEL2_OK;
}

ORSEL2_API orsel2_result orsel2_vectorGetType(orsel2_vector vector, uint32_t index,
                                              uint32_t* type) {
  if (vector == nullptr || type == nullptr || !InRange(vector, index))
    return ORSEL2_INVALID_ARGUMENT;
  *type = dalvex::ElementType(vector->elements[index]);
  return ORSEL2_OK;
}

ORSEL2_API orsel2_result orsel2_vectorGetFloat(orsel2_vector vector, uint32_t index, float* value) {
  if (vector == nullptr || value == nullptr || !InRange(vector, index))
    return ORSEL2_INVALID_ARGUMENT;
  const float* stored = std::get_if<float>(&vector->elements[index]);
  if (stored == nullptr) return ORSEL2_FAILED;
  *value = *stored;
  return ORSEL2_OK;
}

ORSEL2_API orsel2_result orsel2_vectorGetString(orsel2_vector vector, uint32_t index,
                                                orsel2_string* string) {
  if (vector == nullptr || string == nullptr || !InRange(vector, index))
    return ORSEL2_INVALID_ARGUMENT;
  const std::string* stored = std::get_if<std::string>(&vector->elements[index]);
  if (stored == nullptr) return ORSEL2_FAILED;
  return dalvex::HandOutString(*stored, string);
}

ORSEL2_API orsel2_result orsel2_vectorSetFloat(orsel2_vector vector, uint32_t index, float value) {
  if (vector == nullptr || !InRange(vector, index)) return ORSEL2_INVALID_ARGUMENT;
  return SetElement(vector, index, value);
}

ORSEL2_API orsel2_result orsel2_vectorSetString(orsel2_vector vector, uint32_t index,
                                                const char* text) {
  if (vector == nullptr || text == nullptr || !InRange(vector, index))
    return ORSEL2_INVALID_ARGUMENT;
  return Guarded([&] { return SetElement(vector, index, std::string(text)); });
}

ORSEL2_API orsel2_result orsel2_vectorSetNull(orsel2_vector vector, uint32_t index) {
  if (vector == nullptr || !InRange(vector, index)) return ORSEL2_INVALID_ARGUMENT;
  return SetElement(vector, index, std::monostate{});
}

}  // extern "C"
