// VirtualDJ's track list: metadataFromTrackList gives a trimmed artist
// without a hyphen and a trimmed title, or two empty texts. Input: play time,
// a line feed, media path, a line feed, then the track list.
#include "FuzzCheck.h"

#include "Models/Text.h"
#include "Services/NowPlaying/VirtualDJDetector.h"

using namespace tunewright;

namespace {

std::string_view nextLine(std::string_view& rest) {
  const size_t end = rest.find('\n');
  std::string_view line = rest.substr(0, end);
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  return line;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  std::string_view rest = fuzz::asText(data, size);
  const std::string_view playTime = nextLine(rest);
  const std::string_view mediaPath = nextLine(rest);
  const auto [artist, title] = VirtualDJDetector::metadataFromTrackList(rest, playTime, mediaPath);
  FUZZ_REQUIRE(artist == text::trimmed(artist) && title == text::trimmed(title), "both trimmed");
  FUZZ_REQUIRE(!text::contains(artist, "-"), "the artist ends at the first hyphen");
  if (artist.empty() && title.empty()) return 0;
  FUZZ_REQUIRE(text::contains(rest, title) || text::contains(mediaPath, title), "the title comes from the input");
  return 0;
}
