#include "platform/utf16.h"

#include <boost/locale/encoding_utf.hpp>

namespace dalvex::platform {
namespace {

bool IsLead(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsTrail(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Boost's decoder drops the unit after a lone lead surrogate along with it; removing lone
// surrogates first keeps every valid character.
std::u16string WithoutLoneSurrogates(std::u16string_view text) {
  std::u16string clean;
  clean.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (IsLead(c) && i + 1 < text.size() && IsTrail(text[i + 1])) {
      clean += c;
      clean += text[++i];
    } else if (!IsLead(c) && !IsTrail(c)) {
      clean += c;
    }
  }
  return clean;
}

bool HasSurrogates(std::u16string_view text) {
  for (const char16_t c : text) {
    if (IsLead(c) || IsTrail(c)) return true;
  }
  return false;
}

}  // namespace

std::u16string ToUtf16(std::string_view utf8) {
  return boost::locale::conv::utf_to_utf<char16_t>(utf8.data(), utf8.data() + utf8.size(),
                                                   boost::locale::conv::skip);
}

std::string ToUtf8(std::u16string_view utf16) {
  if (HasSurrogates(utf16)) {
    const std::u16string clean = WithoutLoneSurrogates(utf16);
    return boost::locale::conv::utf_to_utf<char>(clean.data(), clean.data() + clean.size(),
                                                 boost::locale::conv::skip);
  }
  return boost::locale::conv::utf_to_utf<char>(utf16.data(), utf16.data() + utf16.size(),
                                               boost::locale::conv::skip);
}

}  // namespace dalvex::platform
