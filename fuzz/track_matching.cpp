// TrackMatching::matchKey on any artist and title (split at the first line
// feed): empty, or lower-case words joined by single blanks around exactly one
// U+001F, with words before it unless the artist has none (then it is the
// title's key); and the same for the names in capitals.
#include "FuzzCheck.h"

#include "Models/Text.h"
#include "Services/Library/TrackMatching.h"

#include <algorithm>

using namespace tunewright;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const std::string_view input = fuzz::asText(data, size);
  const size_t split = input.find('\n');
  const std::string_view artist = input.substr(0, split);
  const std::string_view title = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  const std::string key = TrackMatching::matchKey(artist, title);
  if (key.empty()) return 0;
  FUZZ_REQUIRE(std::count(key.begin(), key.end(), '\x1f') == 1, "one separator");
  FUZZ_REQUIRE(key.back() != '\x1f', "words after the separator");
  FUZZ_REQUIRE(key.front() != '\x1f' || key == TrackMatching::titleKey(title), "no artist words: the title's key");
  FUZZ_REQUIRE(key.substr(key.find('\x1f')) == TrackMatching::titleKey(title), "ends in the title's key");
  FUZZ_REQUIRE(key.find("  ") == std::string::npos && key.front() != ' ' && key.back() != ' ', "single blanks");
  FUZZ_REQUIRE(std::none_of(key.begin(), key.end(), [](char c) { return c >= 'A' && c <= 'Z'; }), "lower case");
  const std::string upper = text::uppercased(input.substr(0, split));
  if (std::all_of(artist.begin(), artist.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    FUZZ_REQUIRE(TrackMatching::matchKey(upper, title) == key, "case does not matter");
  return 0;
}
