/*
 * Reads a time stamp in one of three fixed layouts into a system clock time. `parse` trims the
 * text and offers it to parsePattern once per layout; parsePattern checks length and separators,
 * reads the digit groups through `number`, then checks the calendar and the clock's range. Text
 * that fails a check gives an empty result, not an exception.
 */
#include "Models/MixxxTimestamp.h"

#include "Models/Text.h"

#include <string>

namespace tunewright::MixxxTimestamp {
namespace {

// Exactly `digits` ASCII digits at `at`.
std::optional<int> number(std::string_view s, size_t at, size_t digits) {
  // Callers ask for at most four digits, so the int cannot overflow.
  if (at + digits > s.size()) return std::nullopt;
  int value = 0;
  for (size_t i = at; i < at + digits; ++i) {
    // Signs and blanks are refused too, so "+5" is no two-digit group.
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    value = value * 10 + (s[i] - '0');
  }
  return value;
}

// "yyyy-MM-dd" + `middle` + "HH:mm:ss" + `fraction` digits after a dot + `tail`.
std::optional<std::chrono::system_clock::time_point> parsePattern(std::string_view s, char middle, size_t fraction,
                                                                  std::string_view tail) {
  // The layouts `parse` asks for come to 19, 24 (19 + 4 + 1) and 20 characters, so at most one can
  // match a text.
  const size_t length = 19 + (fraction ? fraction + 1 : 0) + tail.size();
  // The length is compared first; the fixed indexes after it rely on that.
  if (s.size() != length || s[4] != '-' || s[7] != '-' || s[10] != middle || s[13] != ':' || s[16] != ':')
    return std::nullopt;
  auto year = number(s, 0, 4), month = number(s, 5, 2), day = number(s, 8, 2);
  auto hour = number(s, 11, 2), minute = number(s, 14, 2), second = number(s, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  std::optional<int> millis = 0;
  if (fraction) {
    if (s[19] != '.') return std::nullopt;
    // The digits are taken as milliseconds unscaled (".045" is 45), which holds only for a
    // fraction of three digits.
    millis = number(s, 20, fraction);
    if (!millis) return std::nullopt;
  }
  if (s.substr(length - tail.size()) != tail) return std::nullopt;
  std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                                   std::chrono::day(static_cast<unsigned>(*day))};
  // ok() knows month lengths and leap years, so 2023-02-29 fails. Without the time limits,
  // 24:00:00 would roll over into the next day; a leap second, :60, is refused as well.
  if (!date.ok() || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  using namespace std::chrono;
  // Summed in milliseconds, where four-digit years fit easily, and converted to the clock's finer
  // unit only after the range check.
  const sys_time<milliseconds> stamp =
      sys_days(date) + hours(*hour) + minutes(*minute) + seconds(*second) + milliseconds(*millis);
  // The system clock counts nanoseconds in 64 bits (the years 1678 to 2261 whole); a
  // stamp outside that cannot be told, so it is no time stamp rather than an overflow.
  constexpr auto earliest = ceil<milliseconds>(system_clock::time_point::min());
  // Rounded down, as the lower bound is rounded up, so both limits lie inside the clock's range.
  constexpr auto latest = floor<milliseconds>(system_clock::time_point::max());
  if (stamp < earliest || stamp > latest) return std::nullopt;
  return time_point_cast<system_clock::duration>(stamp);
}

} // namespace

std::optional<std::chrono::system_clock::time_point> parse(std::string_view text) {
  std::string trimmed = text::trimmed(text);
  if (trimmed.empty()) return std::nullopt;
  if (auto t = parsePattern(trimmed, ' ', 0, "")) return t;
  if (auto t = parsePattern(trimmed, 'T', 3, "Z")) return t;
  return parsePattern(trimmed, 'T', 0, "Z");
}

} // namespace tunewright::MixxxTimestamp
