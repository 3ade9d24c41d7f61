/*
 * Splits text and parses numbers strictly: a parser takes the whole text or gives none, so a
 * trailing blank or unit is a refusal. The conversion rests on from_chars, which ignores the
 * locale, with checks around it where its grammar differs from the one wanted here.
 */
#include "Services/NowPlaying/TextScan.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace tunewright::scan {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

// With "|" as separator, "a||b" gives "a", "", "b" when empties are kept and "a", "b" when
// dropped. An empty text gives one empty piece when kept. An empty separator would leave the start
// where it is, and the loop would not end.
std::vector<std::string> split(std::string_view s, std::string_view separator, Empty empty) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (true) {
    size_t end = s.find(separator, start);
    std::string_view piece = s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (empty == Empty::keep || !piece.empty()) pieces.emplace_back(piece);
    if (end == std::string_view::npos) break;
    start = end + separator.size();
  }
  return pieces;
}

std::optional<double> parseDouble(std::string_view s) {
  // The grammar is checked by hand; from_chars alone would also take "inf", "nan" and hex.
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  // Counted on both sides of the point, so "5." and ".5" pass while "." does not.
  size_t digits = 0;
  while (i < s.size() && isDigit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && isDigit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exponentDigits = 0;
    while (i < s.size() && isDigit(s[i])) ++i, ++exponentDigits;
    if (exponentDigits == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  // from_chars accepts a leading minus but no plus.
  std::string_view number = s.front() == '+' ? s.substr(1) : s;
  double value = 0;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error != std::errc() || end != number.data() + number.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<int64_t> parseInt64(std::string_view s) {
  std::string_view digits = s;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  // Without the second test "+-5" would lose its plus and be read as -5.
  if (digits.empty() || (digits.front() == '-' && s.front() == '+')) return std::nullopt;
  int64_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

std::optional<int32_t> parseInt32(std::string_view s) {
  auto value = parseInt64(s);
  // Parsed in 64 bits first, so "3000000000" is seen as out of range and refused instead of
  // wrapping.
  if (!value || *value < std::numeric_limits<int32_t>::min() || *value > std::numeric_limits<int32_t>::max())
    return std::nullopt;
  return static_cast<int32_t>(*value);
}

} // namespace tunewright::scan
