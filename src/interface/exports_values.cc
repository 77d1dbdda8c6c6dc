// String and vector objects.
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "interface/call_frame.h"
#include "interface/handles.h"
#include "interface/value_objects.h"
#include "orsel2.h"

using dalvex::Guarded;
using dalvex::Live;

namespace dalvex {

// Always returns ORSEL2_OK. An allocation or hand-out that throws goes to the caller, which turns
// it into ORSEL2_FAILED, and `out` is assigned only once the object has been handed out. Every
// caller checks `out` for null first.
orsel2_result HandOutString(std::string_view text, orsel2_string* out) {
  *out = HandOut(std::make_unique<orsel2_string_object>(orsel2_string_object{std::string(text)}));
  return ORSEL2_OK;
}

}  // namespace dalvex

namespace {

// An empty vector, which orsel2_vectorCreate makes for a length of 0, rejects every index.
bool InRange(const orsel2_vector_object& vector, uint32_t index) {
  return index < vector.elements.size();
}

// Builds the new value first, then moves it in, so the old content is released exactly once.
orsel2_result SetElement(orsel2_vector_object& vector, uint32_t index, OrselValue value) {
  // The assignment destroys what the element held before, whatever its kind, so an element can
  // change kind here.
  vector.elements[index] = std::move(value);
  return ORSEL2_OK;
}

}  // namespace

// Each function runs in the call frame, its argument checks included, and looks its handle up
// among the live ones right after the null checks: a freed or foreign handle is an invalid
// argument like a null one.
extern "C" {

ORSEL2_API orsel2_result orsel2_stringCreate(const char* text, orsel2_string* string) {
  // The text is copied into the new object, so the caller may release `text` as soon as this
  // returns.
  return Guarded([&]() -> orsel2_result {
    if (text == nullptr || string == nullptr) return ORSEL2_INVALID_ARGUMENT;
    return dalvex::HandOutString(text, string);
  });
}

ORSEL2_API orsel2_result orsel2_stringCopy(orsel2_string string, char* buffer, uint32_t* size) {
  return Guarded([&]() -> orsel2_result {
    if (string == nullptr || size == nullptr) return ORSEL2_INVALID_ARGUMENT;
    const orsel2_string_object* object = Live(string);
    if (object == nullptr) return ORSEL2_INVALID_ARGUMENT;
    // The capacity is read before *size is overwritten with the length, so one pointer serves as
    // both input and output.
    const uint32_t capacity = *size;
    const auto length = static_cast<uint32_t>(object->text.size());
    *size = length;
    // A buffer that is too small still reports the needed length. For example, text "abc" with
    // *size 2 gives *size 3 and ORSEL2_BUFFER_TOO_SMALL, so a first call with capacity 0 and a
    // null buffer asks only for the size.
    if (capacity < length) return ORSEL2_BUFFER_TOO_SMALL;
    // An empty text needs no buffer, so null is accepted here; a non-empty text with enough room
    // requires a buffer.
    if (length == 0) return ORSEL2_OK;
    if (buffer == nullptr) return ORSEL2_INVALID_ARGUMENT;
    // Exactly `length` bytes are copied and no terminating NUL is written; the buffer's bytes past
    // `length` keep their old content.
    std::memcpy(buffer, object->text.data(), length);
    return ORSEL2_OK;
  });
}

ORSEL2_API orsel2_result orsel2_stringFree(orsel2_string string) {
  return Guarded([&]() -> orsel2_result {
    // Freeing null succeeds and does nothing. A handle that Free does not accept is an invalid
    // argument, so freeing the same handle twice fails the second time.
    if (string == nullptr) return ORSEL2_OK;
    return dalvex::Free(string) ? ORSEL2_OK : ORSEL2_INVALID_ARGUMENT;
  });
}

ORSEL2_API orsel2_result orsel2_vectorCreate(uint32_t length, orsel2_vector* vector) {
  return Guarded([&]() -> orsel2_result {
    // A length of 0 is allowed and gives an empty vector. Every element starts
    // default-constructed, as in the result vectors of the data calls.
    if (vector == nullptr) return ORSEL2_INVALID_ARGUMENT;
    *vector = dalvex::HandOut(std::make_unique<orsel2_vector_object>(
        orsel2_vector_object{std::vector<OrselValue>(length)}));
    return ORSEL2_OK;
  });
}

ORSEL2_API orsel2_result orsel2_vectorFree(orsel2_vector vector) {
  return Guarded([&]() -> orsel2_result {
    if (vector == nullptr) return ORSEL2_OK;
    return dalvex::Free(vector) ? ORSEL2_OK : ORSEL2_INVALID_ARGUMENT;
  });
}

ORSEL2_API orsel2_result orsel2_vectorGetLength(orsel2_vector vector, uint32_t* length) {
  return Guarded([&]() -> orsel2_result {
    if (vector == nullptr || length == nullptr) return ORSEL2_INVALID_ARGUMENT;
    const orsel2_vector_object* object = Live(vector);
    if (object == nullptr) return ORSEL2_INVALID_ARGUMENT;
    *length = static_cast<uint32_t>(object->elements.size());
    return ORSEL2_OK;
  });
}

ORSEL2_API orsel2_result orsel2_vectorGetType(orsel2_vector vector, uint32_t index,
                                              uint32_t* type) {
  return Guarded([&]() -> orsel2_result {
    if (vector == nullptr || type == nullptr) return ORSEL2_INVALID_ARGUMENT;
    const orsel2_vector_object* object = Live(vector);
    if (object == nullptr || !InRange(*object, index)) return ORSEL2_INVALID_ARGUMENT;
    *type = dalvex::ElementType(object->elements[index]);
    return ORSEL2_OK;
  });
}

ORSEL2_API orsel2_result orsel2_vectorGetFloat(orsel2_vector vector, uint32_t index, float* value) {
  return Guarded([&]() -> orsel2_result {
    if (vector == nullptr || value == nullptr) return ORSEL2_INVALID_ARGUMENT;
    const orsel2_vector_object* object = Live(vector);
    if (object == nullptr || !InRange(*object, index)) return ORSEL2_INVALID_ARGUMENT;
    const float* stored = std::get_if<float>(&object->elements[index]);
    // A live element that holds no float gives ORSEL2_FAILED rather than an invalid argument, and
    // the frame's last error then says the element holds another kind of value.
    if (stored == nullptr) return ORSEL2_FAILED;
    *value = *stored;
    return ORSEL2_OK;
  });
}

ORSEL2_API orsel2_result orsel2_vectorGetString(orsel2_vector vector, uint32_t index,
                                                orsel2_string* string) {
  return Guarded([&]() -> orsel2_result {
    if (vector == nullptr || string == nullptr) return ORSEL2_INVALID_ARGUMENT;
    const orsel2_vector_object* object = Live(vector);
    if (object == nullptr || !InRange(*object, index)) return ORSEL2_INVALID_ARGUMENT;
    const std::string* stored = std::get_if<std::string>(&object->elements[index]);
    if (stored == nullptr) return ORSEL2_FAILED;
    // The text is copied into a new string handle, which the caller frees apart from the vector.
    return dalvex::HandOutString(*stored, string);
  });
}

ORSEL2_API orsel2_result orsel2_vectorSetFloat(orsel2_vector vector, uint32_t index, float value) {
  return Guarded([&]() -> orsel2_result {
    if (vector == nullptr) return ORSEL2_INVALID_ARGUMENT;
    orsel2_vector_object* object = Live(vector);
    if (object == nullptr || !InRange(*object, index)) return ORSEL2_INVALID_ARGUMENT;
    // A float replaces whatever the element held, so setting can change an element's kind, whereas
    // reading an element as another kind fails.
    return SetElement(*object, index, value);
  });
}

ORSEL2_API orsel2_result orsel2_vectorSetString(orsel2_vector vector, uint32_t index,
                                                const char* text) {
  return Guarded([&]() -> orsel2_result {
    if (vector == nullptr || text == nullptr) return ORSEL2_INVALID_ARGUMENT;
    orsel2_vector_object* object = Live(vector);
    if (object == nullptr || !InRange(*object, index)) return ORSEL2_INVALID_ARGUMENT;
    // The text is copied before the element is replaced, so the caller keeps ownership of `text`.
    return SetElement(*object, index, std::string(text));
  });
}

ORSEL2_API orsel2_result orsel2_vectorSetNull(orsel2_vector vector, uint32_t index) {
  return Guarded([&]() -> orsel2_result {
    if (vector == nullptr) return ORSEL2_INVALID_ARGUMENT;
    orsel2_vector_object* object = Live(vector);
    if (object == nullptr || !InRange(*object, index)) return ORSEL2_INVALID_ARGUMENT;
    return SetElement(*object, index, std::monostate{});
  });
}

}  // extern "C"
