/*
 * Trims, checks, cleans, folds and formats UTF-8 text. The functions that need code points step
 * through the bytes with decodeUtf8, which reports an invalid sequence as length 0; each caller
 * then decides whether to stop, copy the byte or replace it. Case mapping re-encodes through
 * appendUtf8, while accent removal uses a table. Results are new strings, and the only state kept
 * between calls is the locale used for case mapping.
 */
#include "Models/Text.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cwctype>
#include <locale.h>

namespace tunewright::text {
namespace {

// Decodes one UTF-8 sequence at s[i]; returns its length, or 0 when invalid.
size_t decodeUtf8(std::string_view s, size_t i, char32_t& out) {
  // Goes through unsigned char because plain char may be signed, which would spoil the shifts and
  // comparisons below.
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(i);
  // The lead byte's high bits give the length. A continuation byte or 0xF8 and above gives 0, as
  // does a sequence cut off by the end of the text. `i` must be inside the text.
  size_t length = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || i + length > s.size()) return 0;
  if (length == 1) {
    out = b0;
    return 1;
  }
  // The shift leaves the lead byte's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. For
  // C3 A9 this is 3, and the next byte adds 0x29, giving 0xE9, "é".
  char32_t cp = b0 & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // Indexed by length: the smallest code point that needs that many bytes. C0 80 decodes to 0,
  // below 0x80, so this overlong form is refused.
  static constexpr char32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < minimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  out = cp;
  return length;
}

// The length follows from `cp`, not from the source text: lower-casing U+1E9E to U+00DF shrinks
// three bytes to two. Does not check `cp` itself.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Zero-width characters such as U+200B and U+FEFF are not in the set, so `trimmed` keeps them.
bool isWhiteSpaceOrLineBreak(char32_t c) {
  switch (c) {
  case 0x09:
  case 0x0A:
  case 0x0B:
  case 0x0C:
  case 0x0D:
  case 0x20:
  case 0x85:
  case 0xA0:
  case 0x1680:
  case 0x2028:
  case 0x2029:
  case 0x202F:
  case 0x205F:
  case 0x3000:
    return true;
  default:
    return c >= 0x2000 && c <= 0x200A;
  }
}

// The C.UTF-8 locale carries the Unicode case tables whatever the user's locale is.
locale_t unicodeLocale() {
  // Created once, on first use, and kept for the life of the process; the process's own locale is
  // not touched. It is null when the system lacks C.UTF-8, which the callers must allow for.
  static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

// Maps one code point to one code point, so upper-casing cannot turn "ß" into "SS".
template <typename Map> std::string mapCase(std::string_view s, Map map) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    size_t length = decodeUtf8(s, i, cp);
    if (length == 0) {
      out += s[i++];
      continue;
    }
    appendUtf8(out, map(cp));
    i += length;
  }
  return out;
}

// Plain letters for U+00C0 to U+017F; an empty entry keeps the character (× and ÷).
constexpr const char* latinBases[] = {
    "A", "A", "A",  "A",  "A", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I",  "I",  //
    "D", "N", "O",  "O",  "O", "O", "O",  "",  "O", "U", "U", "U", "U", "Y", "Th", "ss", //
    "a", "a", "a",  "a",  "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i",  "i",  //
    "d", "n", "o",  "o",  "o", "o", "o",  "",  "o", "u", "u", "u", "u", "y", "th", "y",  //
    "A", "a", "A",  "a",  "A", "a", "C",  "c", "C", "c", "C", "c", "C", "c", "D",  "d",  //
    "D", "d", "E",  "e",  "E", "e", "E",  "e", "E", "e", "E", "e", "G", "g", "G",  "g",  //
    "G", "g", "G",  "g",  "H", "h", "H",  "h", "I", "i", "I", "i", "I", "i", "I",  "i",  //
    "I", "i", "IJ", "ij", "J", "j", "K",  "k", "k", "L", "l", "L", "l", "L", "l",  "L",  //
    "l", "L", "l",  "N",  "n", "N", "n",  "N", "n", "n", "N", "n", "O", "o", "O",  "o",  //
    "O", "o", "OE", "oe", "R", "r", "R",  "r", "R", "r", "S", "s", "S", "s", "S",  "s",  //
    "S", "s", "T",  "t",  "T", "t", "T",  "t", "U", "u", "U", "u", "U", "u", "U",  "u",  //
    "U", "u", "U",  "u",  "W", "w", "Y",  "y", "Y", "Z", "z", "Z", "z", "Z", "z",  "s",  //
};
// The index is cp - 0xC0, so "é" (0xE9) finds entry 41, "e". This catches a lost or extra entry,
// not two that are swapped.
static_assert(sizeof latinBases / sizeof latinBases[0] == 0x180 - 0xC0);

} // namespace

std::string trimmed(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    char32_t cp = 0;
    size_t length = decodeUtf8(s, begin, cp);
    // An invalid byte is not white space, so trimming stops there and keeps it.
    if (length == 0 || !isWhiteSpaceOrLineBreak(cp)) break;
    begin += length;
  }
  size_t end = s.size();
  while (end > begin) {
    // Step back to the start of the last code point.
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    char32_t cp = 0;
    // The decoded length must cover all bytes up to `end`; stray continuation bytes fail this and
    // stay. For 61 C2 A0, `start` steps back to C2, two bytes decode as U+00A0, and only "a" is
    // left.
    if (decodeUtf8(s, start, cp) != end - start || !isWhiteSpaceOrLineBreak(cp)) break;
    end = start;
  }
  return std::string(s.substr(begin, end - begin));
}

bool isValidUtf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    char32_t cp = 0;
    size_t length = decodeUtf8(bytes, i, cp);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

namespace {

constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

/// Copies `bytes` with every invalid sequence as U+FFFD and every valid code
/// point as `keep(cp, its bytes, out)` appends it.
template <typename Keep> std::string mappingCodePoints(std::string_view bytes, Keep keep) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    char32_t cp = 0;
    size_t length = decodeUtf8(bytes, i, cp);
    if (length == 0) {
      out += replacementCharacter;
      // Advances one byte only, so a cut-off sequence E2 82 gives two replacement characters, and
      // the result can be up to three times as long as the input.
      ++i;
      continue;
    }
    keep(cp, bytes.substr(i, length), out);
    i += length;
  }
  return out;
}

} // namespace

std::string replacingInvalidUtf8(std::string_view bytes) {
  return mappingCodePoints(bytes, [](char32_t, std::string_view code, std::string& out) { out.append(code); });
}

std::string printable(std::string_view s) {
  // Works on code points, so the C1 control U+0085 is caught in its two-byte form C2 85. A CR LF
  // pair becomes two blanks.
  return mappingCodePoints(s, [](char32_t cp, std::string_view code, std::string& out) {
    if (cp == '\t' || cp == '\n' || cp == '\r')
      out += ' ';
    else if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F))
      out += replacementCharacter;
    else
      out.append(code);
  });
}

std::string lowercased(std::string_view s) {
  locale_t locale = unicodeLocale();
  // ASCII is mapped by arithmetic and so works without the locale; other characters stay unchanged
  // if the locale is null.
  return mapCase(s, [locale](char32_t c) -> char32_t {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    return locale ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), locale)) : c;
  });
}

std::string uppercased(std::string_view s) {
  locale_t locale = unicodeLocale();
  return mapCase(s, [locale](char32_t c) -> char32_t {
    if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
    return locale ? static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), locale)) : c;
  });
}

std::string withoutAccents(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    size_t length = decodeUtf8(s, i, cp);
    if (length == 0) {
      out += s[i++];
      continue;
    }
    // With this, "e" followed by U+0301 and the single character "é" both come out as "e".
    if (cp >= 0x300 && cp <= 0x36F) {
      // a combining mark of a decomposed letter
    } else if (cp >= 0xC0 && cp < 0x180 && *latinBases[cp - 0xC0]) {
      out += latinBases[cp - 0xC0];
    } else {
      out.append(s.substr(i, length));
    }
    i += length;
  }
  return out;
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.starts_with(prefix); }
bool endsWith(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }
bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

std::string artistAndTitle(std::string_view artist, std::string_view title) {
  // Trimmed before the emptiness tests, so a blank artist does not leave a dangling " - ".
  std::string a = trimmed(artist), t = trimmed(title);
  if (a.empty()) return t;
  if (t.empty()) return a;
  return a + " - " + t;
}

std::string replacingAll(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  size_t pos = 0;
  while (true) {
    size_t hit = s.find(from, pos);
    // An empty `from` would match at every position without advancing and loop forever; leaving
    // here returns the text unchanged.
    if (from.empty() || hit == std::string_view::npos) break;
    out.append(s.substr(pos, hit - pos));
    out.append(to);
    // Continues after the match in the source, so inserted text is not searched again: "aaa" with
    // "aa" replaced by "b" gives "ba", and replacing "a" by "aa" ends.
    pos = hit + from.size();
  }
  out.append(s.substr(pos));
  return out;
}

std::string bpmText(double bpm) {
  if (!std::isfinite(bpm)) return "0";
  // 123.96 is 0.04 from 124 and prints "124"; 123.94 is 0.06 away and prints "123.9".
  const double whole = std::round(bpm);
  char out[64];
  // A small margin keeps 123.95 (stored as 123.9499...) whole.
  if (std::abs(bpm - whole) <= 0.05 + 1e-9)
    std::snprintf(out, sizeof out, "%.0f", whole);
  else
    std::snprintf(out, sizeof out, "%.1f", bpm);
  const std::string text = out;
  // A tempo such as -0.03 rounds to negative zero, which prints as "-0".
  return text == "-0" ? "0" : text;
}

std::string knownBpmText(double bpm) {
  // NaN is not <= 0, so it needs the finite test; otherwise bpmText would show an unknown tempo as
  // "0".
  if (!std::isfinite(bpm) || bpm <= 0) return {};
  return bpmText(bpm);
}

} // namespace tunewright::text
