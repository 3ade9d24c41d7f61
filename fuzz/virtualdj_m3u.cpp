// VirtualDJ's history playlists: lastHistoryEntry finds the last media line
// and reads the tags of the "#EXTVDJ:" line before it.
#include "FuzzCheck.h"

#include "Models/Text.h"
#include "Services/NowPlaying/VirtualDJDetector.h"

#include <cmath>

using namespace tunewright;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const std::string_view playlist = fuzz::asText(data, size);
  const auto entry = VirtualDJDetector::lastHistoryEntry(playlist);
  FUZZ_REQUIRE(entry.mediaPath == text::trimmed(entry.mediaPath), "the media path is trimmed");
  FUZZ_REQUIRE(!text::startsWith(entry.mediaPath, "#"), "the media path is no comment line");
  FUZZ_REQUIRE(text::contains(playlist, entry.mediaPath), "the media path is a line of the playlist");
  FUZZ_REQUIRE(std::isfinite(entry.length), "a finite length");
  FUZZ_REQUIRE(std::isfinite(entry.lastPlay) || entry.lastPlay == -INFINITY, "a finite last play, or the earliest");
  if (entry.mediaPath.empty())
    FUZZ_REQUIRE(entry.playTime.empty() && entry.length == 0 && entry.lastPlay == -INFINITY, "no entry, no tags");

  // Every line as a tag line: a value is text of the line up to the first "</".
  for (std::string_view tag : {"time", "lastplaytime", "songlength"}) {
    auto value = VirtualDJDetector::tagValue(tag, playlist);
    if (!value) continue;
    FUZZ_REQUIRE(text::contains(playlist, *value), "a tag value is part of the line");
    FUZZ_REQUIRE(!text::contains(*value, "</"), "a tag value ends before the first closing tag");
  }
  return 0;
}
