// Mixxx set-log time stamps: MixxxTimestamp::parse accepts only the three
// forms, and an accepted text names exactly the instant it gives back.
#include "FuzzCheck.h"

#include "Models/MixxxTimestamp.h"
#include "Models/Text.h"

#include <chrono>
#include <cstdio>

using namespace tunewright;

namespace {

// "yyyy-MM-dd HH:mm:ss" and the milliseconds of an instant, in UTC.
std::string written(std::chrono::system_clock::time_point t, int& millis) {
  using namespace std::chrono;
  // Rounding down rather than toward zero keeps the time of day non-negative before 1970: one
  // millisecond before the epoch is 1969-12-31 23:59:59.999.
  const auto day = floor<days>(t);
  const year_month_day date{day};
  const hh_mm_ss time{floor<milliseconds>(t - day)};
  millis = static_cast<int>(time.subseconds().count());
  char out[32];
  std::snprintf(out, sizeof out, "%04d-%02u-%02u %02d:%02d:%02d", int(date.year()), unsigned(date.month()),
                unsigned(date.day()), int(time.hours().count()), int(time.minutes().count()),
                int(time.seconds().count()));
  return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const std::string_view input = fuzz::asText(data, size);
  const auto stamp = MixxxTimestamp::parse(input);
  if (!stamp) return 0;

  const std::string text = text::trimmed(input);
  // 19 is the plain date and time, 20 adds a Z, and 24 adds a point, three digits and a Z.
  FUZZ_REQUIRE(text.size() == 19 || text.size() == 20 || text.size() == 24, "one of the three lengths");
  int millis = 0;
  std::string expected = written(*stamp, millis);
  // Writing the instant out again exposes a date that was silently carried over: 30 February read
  // as a day in March would not match its text.
  if (text.size() == 19) {
    FUZZ_REQUIRE(text == expected && millis == 0, "the plain form names its instant");
    return 0;
  }
  // Index 10 is the separator after the ten-character date; both remaining forms have a T there.
  expected[10] = 'T';
  if (text.size() == 20) {
    FUZZ_REQUIRE(text == expected + "Z" && millis == 0, "the form with Z names its instant");
    return 0;
  }
  char fraction[8];
  // Zero padding keeps three digits, so 7 ms gives ".007Z".
  std::snprintf(fraction, sizeof fraction, ".%03dZ", millis);
  FUZZ_REQUIRE(text == expected + fraction, "the form with milliseconds names its instant");
  return 0;
}
