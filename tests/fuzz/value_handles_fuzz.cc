// Fuzz target: random sequences of string and vector calls, as a host might make them. The
// input is a stream of operations on a few slots of live handles; a model of what each object
// should hold checks every answer. Freed handles, and live ones of the other kind, are passed
// now and then too: each call must refuse them and change nothing. Everything still live is
// freed at the end, so that LeakSanitizer sees what the library itself failed to free.
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "fuzz_failure.h"
#include "orsel2.h"

namespace {

using Element = std::variant<std::monostate, std::string, float>;

constexpr orsel2_result kOk = ORSEL2_OK, kFailed = ORSEL2_FAILED,
                        kInvalid = ORSEL2_INVALID_ARGUMENT, kTooSmall = ORSEL2_BUFFER_TOO_SMALL;
// Number of string slots and of vector slots, and also how many freed handles of each kind are
// kept for the stale-handle checks.
constexpr std::size_t kSlots = 4;
// The text the model records for a string that getIdentity hands out; later stringCopy checks on
// that slot compare against it.
constexpr const char* kIdentity = "ODBC Orsel version 3.2.0 (Build 116)";

// Reports a broken expectation through FuzzFailure under this target's name; the text names the
// call or the property that did not hold.
void Expect(bool holds, const char* what) {
  if (!holds) dalvex::testing::FuzzFailure("value_handles_fuzz", what);
}

// Compares a result code with the one the model predicts; the report gives the call's name and
// both codes as numbers.
void ExpectResult(orsel2_result got, orsel2_result expected, const char* call) {
  if (got != expected)
    dalvex::testing::FuzzFailure("value_handles_fuzz", std::string(call) + " returned " +
                                                           std::to_string(got) + " instead of " +
                                                           std::to_string(expected));
}

// The input, read a byte at a time; zeros once it is used up.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return position_ >= size_; }
  // Past the end it returns 0 without advancing, so every reader still completes on a short input
  // and simply sees zeros.
  std::uint8_t Byte() { return empty() ? 0 : data_[position_++]; }
  float Float() {
    std::uint32_t bits = 0;
    // Four bytes, most significant first, are reinterpreted as bits, so NaNs, infinities and
    // denormals all occur; bytes 3F 80 00 00 give 1.0f.
    for (int i = 0; i < 4; ++i) bits = bits << 8 | Byte();
    return std::bit_cast<float>(bits);
  }
  // Up to 31 arbitrary bytes, as a NUL-terminated text holds them.
  std::string Text() {
    std::string text;
    // The first byte modulo 32 sets the length; the loop also stops when the input runs out, so
    // the text can come out shorter.
    for (std::uint8_t length = Byte() % 32; length > 0 && !empty(); --length)
      text += static_cast<char>(Byte());
    // Cut at the first NUL because the library receives the text through c_str(): bytes 03 'a' 00
    // 'b' yield "a", exactly what the library can see.
    return text.substr(0, text.find('\0'));
  }
  // Mostly an index near the vector's end, in range or just past it; now and then one far off.
  std::uint32_t Index(std::size_t length) {
    const std::uint8_t b = Byte();
    // Bytes F8 to FF give UINT32_MAX minus 0 to 7 (both F8 and FF give UINT32_MAX), indices at the
    // very top of the 32-bit range.
    if (b >= 0xF8) return b == 0xFF ? UINT32_MAX : UINT32_MAX - (b & 0x07);
    // Otherwise 0 to length+1: for length 3 that is 0 to 4, so 3 and 4 lie just past the end; for
    // length 0 every index is out of range.
    return static_cast<std::uint32_t>(b % (length + 2));
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

// One string slot: a null handle marks it empty, and text is what the object must hold.
struct LiveString {
  orsel2_string handle = nullptr;
  std::string text;
};
// One vector slot with its model; each element is monostate for a null element, or the string or
// float last stored there.
struct LiveVector {
  orsel2_vector handle = nullptr;
  std::vector<Element> elements;
};

// Turns input bytes into library calls on the slots, keeps the model in step with each call that
// succeeds, and frees whatever is still live when destroyed.
class Session {
 public:
  // The input is held by reference and must outlive the session.
  explicit Session(Input& input) : in_(input) {}
  ~Session() {
    // Empty slots go through FreeString too, since freeing a null handle is expected to succeed.
    for (LiveString& s : strings_) FreeString(s);
    for (LiveVector& v : vectors_) FreeVector(v);
  }

  void Step() {
    // The low four bits pick the operation; 12 to 15 all fall to NullHandles, so it gets a quarter
    // of the steps, while SetElement and GetElement get two values each.
    switch (in_.Byte() % 16) {
      case 0: {
        LiveString& s = StringSlot();
        const std::string text = in_.Text();
        ExpectResult(orsel2_stringCreate(text.c_str(), &s.handle), kOk, "stringCreate");
        s.text = text;
        break;
      }
      case 1:
        // StringSlot picks and empties a slot before the call writes into its handle; last_string_
        // says which slot that was, so its text can be set afterwards.
        ExpectResult(orsel2_getIdentity(&StringSlot().handle), kOk, "getIdentity");
        strings_[last_string_].text = kIdentity;
        break;
      case 2:
        CopyString();
        break;
      case 3:
        // Any slot may be picked, empty ones included, which exercises freeing a null handle.
        FreeString(strings_[in_.Byte() % kSlots]);
        break;
      case 4: {
        LiveVector& v = VectorSlot();
        // Lengths 0 to 7; every element of a new vector is null in the model.
        const std::uint32_t length = in_.Byte() % 8;
        ExpectResult(orsel2_vectorCreate(length, &v.handle), kOk, "vectorCreate");
        v.elements.assign(length, Element{});
        break;
      }
      case 5:
        FreeVector(vectors_[in_.Byte() % kSlots]);
        break;
      case 6:
      case 7:
        // Kind 0 stores a string, 1 a float, 2 a null.
        SetElement(in_.Byte() % 3);
        break;
      case 8:
      case 9:
        GetElement();
        break;
      case 10:
        GetLength();
        break;
      case 11:
        StaleHandles();
        break;
      default:
        NullHandles();
    }
  }

 private:
  // A slot for a new object; what it held before is freed first.
  LiveString& StringSlot() {
    // The index is kept in last_string_ for case 1 of Step, which only passes on the handle's
    // address.
    last_string_ = in_.Byte() % kSlots;
    FreeString(strings_[last_string_]);
    return strings_[last_string_];
  }
  LiveVector& VectorSlot() {
    LiveVector& v = vectors_[in_.Byte() % kSlots];
    FreeVector(v);
    return v;
  }
  // A live vector, or nothing when the chosen slot is empty.
  LiveVector* Vector() {
    LiveVector& v = vectors_[in_.Byte() % kSlots];
    return v.handle != nullptr ? &v : nullptr;
  }

  // Frees the handle (null included), keeps a non-null one for StaleHandles and empties the slot,
  // so that the destructor never frees it a second time.
  void FreeString(LiveString& s) {
    ExpectResult(orsel2_stringFree(s.handle), kOk, "stringFree");
    if (s.handle != nullptr) Remember(freed_strings_, s.handle);
    s = LiveString{};
  }
  void FreeVector(LiveVector& v) {
    ExpectResult(orsel2_vectorFree(v.handle), kOk, "vectorFree");
    if (v.handle != nullptr) Remember(freed_vectors_, v.handle);
    v = LiveVector{};
  }
  // The last few freed handles of a kind.
  template <typename Handle>
  static void Remember(std::vector<Handle>& freed, Handle handle) {
    // The oldest is dropped, so at most kSlots freed handles of each kind are retried.
    if (freed.size() == kSlots) freed.erase(freed.begin());
    freed.push_back(handle);
  }

  // A buffer of exactly the capacity asked for, so that the sanitizer sees any write past it.
  void CopyString() {
    const LiveString& s = strings_[in_.Byte() % kSlots];
    if (s.handle == nullptr) return;
    const auto length = static_cast<std::uint32_t>(s.text.size());
    const std::uint8_t how = in_.Byte();
    // how % 4 picks the case: 0 the exact length, 1 the length plus 0 to 3 spare bytes, 2 one byte
    // short (0 for an empty text), 3 any capacity from 0 to 63; how 22 with text "abc" gives
    // capacity 2.
    const std::uint32_t capacity = how % 4 == 0   ? length
                                   : how % 4 == 1 ? length + how / 4 % 4
                                   : how % 4 == 2 ? (length > 0 ? length - 1 : 0)
                                                  : how / 4;
    // Only in case 3 with how / 4 % 4 == 3, so a null buffer always comes with a claimed capacity
    // of at least 3; how 15 gives capacity 3.
    const bool no_buffer = how % 16 == 15;
    std::vector<char> buffer(capacity, '#');
    std::uint32_t size = capacity;
    const orsel2_result result =
        orsel2_stringCopy(s.handle, no_buffer ? nullptr : buffer.data(), &size);
    // In every case the size comes back as the text's length, so a caller told the buffer is too
    // small learns the capacity it needs.
    Expect(size == length, "stringCopy reported another length");
    // Too small takes precedence over a missing buffer: even without a buffer, a capacity below
    // the length expects the too-small code and an untouched filler.
    if (capacity < length) {
      ExpectResult(result, kTooSmall, "stringCopy into a small buffer");
      Expect(std::string(buffer.begin(), buffer.end()) == std::string(capacity, '#'),
             "stringCopy wrote into a small buffer");
    } else if (length > 0 && no_buffer) {
      // An empty text needs no bytes, so with length 0 a null buffer is still expected to succeed.
      ExpectResult(result, kInvalid, "stringCopy without a buffer");
    } else {
      ExpectResult(result, kOk, "stringCopy");
      Expect(std::string(buffer.data(), length) == s.text, "stringCopy gave another text");
      // No terminator is expected: every byte after the text must still be '#'.
      Expect(
          std::string(buffer.begin() + length, buffer.end()) == std::string(capacity - length, '#'),
          "stringCopy wrote past the text");
    }
  }

  void SetElement(int kind) {
    LiveVector* v = Vector();
    if (v == nullptr) return;
    // The index may lie far past the end; in_range decides both the expected code and whether the
    // model changes.
    const std::uint32_t index = in_.Index(v->elements.size());
    const bool in_range = index < v->elements.size();
    Element value;
    orsel2_result result;
    if (kind == 0) {
      const std::string text = in_.Text();
      result = orsel2_vectorSetString(v->handle, index, text.c_str());
      value = text;
    } else if (kind == 1) {
      const float number = in_.Float();
      result = orsel2_vectorSetFloat(v->handle, index, number);
      value = number;
    } else {
      // value stays monostate, which the model reads as a null element.
      result = orsel2_vectorSetNull(v->handle, index);
    }
    ExpectResult(result, in_range ? kOk : kInvalid, "vectorSet");
    // Out of range the model stays as it was, so a write by a failed call shows up in later
    // checks.
    if (in_range) v->elements[index] = value;
  }

  void GetElement() {
    LiveVector* v = Vector();
    if (v == nullptr) return;
    const std::uint32_t index = in_.Index(v->elements.size());
    const bool in_range = index < v->elements.size();
    const Element* model = in_range ? &v->elements[index] : nullptr;

    // type starts at 99 and is compared with the model only when the index is in range.
    std::uint32_t type = 99;
    ExpectResult(orsel2_vectorGetType(v->handle, index, &type), in_range ? kOk : kInvalid,
                 "vectorGetType");
    // Variant index 1 is a string, 2 a float and 0 (monostate) a null element.
    if (model != nullptr)
      Expect(type == (model->index() == 1   ? ORSEL2_TYPE_STRING
                      : model->index() == 2 ? ORSEL2_TYPE_FLOAT
                                            : ORSEL2_TYPE_NULL),
             "vectorGetType gave another type");

    // A wrong kind fails and leaves the out argument as it was.
    constexpr float kUntouched = -12345.5f;
    float number = kUntouched;
    const float* stored_number = model != nullptr ? std::get_if<float>(model) : nullptr;
    ExpectResult(orsel2_vectorGetFloat(v->handle, index, &number),
                 !in_range                  ? kInvalid
                 : stored_number != nullptr ? kOk
                                            : kFailed,
                 "vectorGetFloat");
    // Compared as bits so that a stored NaN matches itself and -0 differs from +0; a failed or
    // out-of-range call must leave the sentinel in place.
    Expect(std::bit_cast<std::uint32_t>(number) ==
               std::bit_cast<std::uint32_t>(stored_number != nullptr ? *stored_number : kUntouched),
           "vectorGetFloat gave another number");

    // The element's text comes out as a new string object that the host owns; it goes into a
    // slot, and the model checks it there later.
    const std::string* stored_text = model != nullptr ? std::get_if<std::string>(model) : nullptr;
    orsel2_string text = nullptr;
    ExpectResult(orsel2_vectorGetString(v->handle, index, &text),
                 !in_range                ? kInvalid
                 : stored_text != nullptr ? kOk
                                          : kFailed,
                 "vectorGetString");
    // A string is handed out exactly when the element holds one.
    Expect((text != nullptr) == (stored_text != nullptr), "vectorGetString handed out a string");
    if (text != nullptr) {
      // StringSlot reads another byte, frees that slot's previous string, and the slot then owns
      // the new handle, so it is checked by CopyString and freed later.
      LiveString& s = StringSlot();
      s.handle = text;
      s.text = *stored_text;
    }
  }

  void GetLength() {
    LiveVector* v = Vector();
    if (v == nullptr) return;
    std::uint32_t length = 99;
    ExpectResult(orsel2_vectorGetLength(v->handle, &length), kOk, "vectorGetLength");
    Expect(length == v->elements.size(), "vectorGetLength gave another length");
  }

  // Freed handles, and live handles of the other kind: 2 everywhere, out arguments untouched;
  // the model then finds every live object as it was.
  void StaleHandles() {
    // Copies, because live handles of the other kind are appended below.
    std::vector<orsel2_string> strings = freed_strings_;
    std::vector<orsel2_vector> vectors = freed_vectors_;
    for (const LiveVector& v : vectors_)
      if (v.handle != nullptr) strings.push_back(reinterpret_cast<orsel2_string>(v.handle));
    for (const LiveString& s : strings_)
      if (s.handle != nullptr) vectors.push_back(reinterpret_cast<orsel2_vector>(s.handle));
    char buffer[4] = {'#', '#', '#', '#'};
    for (const orsel2_string s : strings) {
      std::uint32_t size = sizeof buffer;
      ExpectResult(orsel2_stringCopy(s, buffer, &size), kInvalid, "stringCopy(stale)");
      Expect(size == sizeof buffer && std::string(buffer, 4) == "####",
             "stringCopy(stale) changed its out arguments");
      // A refused free leaves the handle in freed_strings_, so it is tried again in later steps.
      ExpectResult(orsel2_stringFree(s), kInvalid, "stringFree(stale)");
    }
    for (const orsel2_vector v : vectors) {
      // u serves as the out argument for both length and type, so the single check at the end
      // covers every call.
      std::uint32_t u = 99;
      float f = 99;
      orsel2_string text = nullptr;
      ExpectResult(orsel2_vectorGetLength(v, &u), kInvalid, "vectorGetLength(stale)");
      ExpectResult(orsel2_vectorGetType(v, 0, &u), kInvalid, "vectorGetType(stale)");
      ExpectResult(orsel2_vectorGetFloat(v, 0, &f), kInvalid, "vectorGetFloat(stale)");
      ExpectResult(orsel2_vectorGetString(v, 0, &text), kInvalid, "vectorGetString(stale)");
      ExpectResult(orsel2_vectorSetFloat(v, 0, 1), kInvalid, "vectorSetFloat(stale)");
      ExpectResult(orsel2_vectorSetString(v, 0, "x"), kInvalid, "vectorSetString(stale)");
      ExpectResult(orsel2_vectorSetNull(v, 0), kInvalid, "vectorSetNull(stale)");
      ExpectResult(orsel2_vectorFree(v), kInvalid, "vectorFree(stale)");
      Expect(u == 99 && f == 99 && text == nullptr,
             "a call on a stale vector changed its out arguments");
    }
  }

  // Null handles and out arguments: 2 everywhere, except that freeing nothing succeeds.
  void NullHandles() {
    // The chosen slot may be empty; then calls meant to test a null out argument get a null handle
    // as well and still expect kInvalid.
    const LiveVector* v = Vector();
    const orsel2_vector vector = v != nullptr ? v->handle : nullptr;
    std::uint32_t u = 0;
    float f = 0;
    orsel2_string s = nullptr;
    // s must stay null through both create calls and the getString calls, as the last check
    // confirms.
    ExpectResult(orsel2_stringCreate(nullptr, &s), kInvalid, "stringCreate(null)");
    ExpectResult(orsel2_stringCreate("x", nullptr), kInvalid, "stringCreate(out null)");
    ExpectResult(orsel2_stringCopy(nullptr, nullptr, &u), kInvalid, "stringCopy(null)");
    ExpectResult(orsel2_vectorCreate(1, nullptr), kInvalid, "vectorCreate(out null)");
    ExpectResult(orsel2_vectorGetLength(nullptr, &u), kInvalid, "vectorGetLength(null)");
    ExpectResult(orsel2_vectorGetLength(vector, nullptr), kInvalid, "vectorGetLength(out null)");
    ExpectResult(orsel2_vectorGetType(nullptr, 0, &u), kInvalid, "vectorGetType(null)");
    ExpectResult(orsel2_vectorGetType(vector, 0, nullptr), kInvalid, "vectorGetType(out null)");
    ExpectResult(orsel2_vectorGetFloat(nullptr, 0, &f), kInvalid, "vectorGetFloat(null)");
    ExpectResult(orsel2_vectorGetFloat(vector, 0, nullptr), kInvalid, "vectorGetFloat(out null)");
    ExpectResult(orsel2_vectorGetString(nullptr, 0, &s), kInvalid, "vectorGetString(null)");
    ExpectResult(orsel2_vectorGetString(vector, 0, nullptr), kInvalid, "vectorGetString(out null)");
    ExpectResult(orsel2_vectorSetFloat(nullptr, 0, 1), kInvalid, "vectorSetFloat(null)");
    ExpectResult(orsel2_vectorSetString(nullptr, 0, "x"), kInvalid, "vectorSetString(null)");
    ExpectResult(orsel2_vectorSetString(vector, 0, nullptr), kInvalid,
                 "vectorSetString(text null)");
    ExpectResult(orsel2_vectorSetNull(nullptr, 0), kInvalid, "vectorSetNull(null)");
    ExpectResult(orsel2_stringFree(nullptr), kOk, "stringFree(null)");
    ExpectResult(orsel2_vectorFree(nullptr), kOk, "vectorFree(null)");
    Expect(s == nullptr, "a call with a null argument handed out a string");
  }

  Input& in_;
  std::array<LiveString, kSlots> strings_;
  std::array<LiveVector, kSlots> vectors_;
  // Freed handles, newest last, at most kSlots of each kind; see Remember.
  std::vector<orsel2_string> freed_strings_;
  std::vector<orsel2_vector> freed_vectors_;
  // Slot picked by the latest StringSlot call.
  std::size_t last_string_ = 0;
};

}  // namespace

// Each Step reads at least one byte, so the loop ends; the session's destructor then frees
// everything still live before the function returns.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input input(data, size);
  Session session(input);
  while (!input.empty()) session.Step();
  return 0;
}
