/*
 * Converts between UTF-8 and UTF-16 with Boost.Locale. The exact forms check their input first and
 * refuse anything malformed. ToUtf8 drops lone surrogates and converts everything else.
 */
#include "platform/utf16.h"

#include <boost/locale/encoding_errors.hpp>
#include <boost/locale/encoding_utf.hpp>

#include "common/utf8_text.h"

namespace dalvex::platform {
namespace {

// Leads lie in D800-DBFF and trails in DC00-DFFF.
bool IsLead(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsTrail(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Boost's decoder drops the unit after a lone lead surrogate along with it; removing lone
// surrogates first keeps every valid character.
std::u16string WithoutLoneSurrogates(std::u16string_view text) {
  std::u16string clean;
  clean.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // A lead is kept only when a trail follows it. {D800, 0041} gives {0041}, and {DC00, D800,
    // DC00} gives {D800, DC00}.
    if (IsLead(c) && i + 1 < text.size() && IsTrail(text[i + 1])) {
      clean += c;
      clean += text[++i];
    } else if (!IsLead(c) && !IsTrail(c)) {
      clean += c;
    }
  }
  return clean;
}

// A quick scan, so that the cleaning copy happens only when some surrogate appears.
bool HasSurrogates(std::u16string_view text) {
  for (const char16_t c : text) {
    if (IsLead(c) || IsTrail(c)) return true;
  }
  return false;
}

// A proper pair skips both units: {D83D, DE00} gives false, and {DE00} alone gives true.
bool HasLoneSurrogates(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (IsLead(text[i]) && i + 1 < text.size() && IsTrail(text[i + 1])) {
      ++i;
    } else if (IsLead(text[i]) || IsTrail(text[i])) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::optional<std::u16string> ExactUtf16(std::string_view utf8) {
  if (!IsValidUtf8(utf8)) return std::nullopt;
  try {
    // Checked above; stopping instead of skipping makes sure that no byte is ever dropped,
    // should the decoder judge a sequence otherwise.
    return boost::locale::conv::utf_to_utf<char16_t>(utf8.data(), utf8.data() + utf8.size(),
                                                     boost::locale::conv::stop);
  } catch (const boost::locale::conv::conversion_error&) {
    return std::nullopt;
  }
}

std::optional<std::string> ExactUtf8(std::u16string_view utf16) {
  // Lone surrogates are refused up front; the stop mode then turns any other decoder complaint
  // into conversion_error, which gives nothing.
  if (HasLoneSurrogates(utf16)) return std::nullopt;
  try {
    return boost::locale::conv::utf_to_utf<char>(utf16.data(), utf16.data() + utf16.size(),
                                                 boost::locale::conv::stop);
  } catch (const boost::locale::conv::conversion_error&) {
    return std::nullopt;
  }
}

std::string ToUtf8(std::u16string_view utf16) {
  // Text with no surrogate at all converts directly, without the copy.
  if (HasSurrogates(utf16)) {
    const std::u16string clean = WithoutLoneSurrogates(utf16);
    return boost::locale::conv::utf_to_utf<char>(clean.data(), clean.data() + clean.size(),
                                                 boost::locale::conv::skip);
  }
  return boost::locale::conv::utf_to_utf<char>(utf16.data(), utf16.data() + utf16.size(),
                                               boost::locale::conv::skip);
}

}  // namespace dalvex::platform
