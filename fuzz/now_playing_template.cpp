// The now-playing line from any template (the first line of the input) and a
// track whose fields are the following lines, some of them empty: always one
// line without control characters; a template without fields comes back as
// written; each field the track has is in the line.
#include "FuzzCheck.h"

#include "Services/Stream/NowPlayingText.h"

#include <array>

using namespace tunewright;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  std::string_view rest = fuzz::asText(data, size);
  auto next = [&rest] {
    const size_t cut = rest.find('\n');
    std::string part(rest.substr(0, cut));
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    return part;
  };
  const std::string pattern = next();
  NowPlayingTrack track;
  track.title = next();
  track.artist = next();
  track.album = next();
  track.key = next();
  track.source = next();
  const std::string line = NowPlayingText::render(pattern, onAir(track, WallClock::now()));

  for (unsigned char c : line) FUZZ_REQUIRE(c >= 0x20 && c != 0x7f, "one line without control characters");
  if (pattern.find('{') == std::string::npos) {
    bool plain = true;
    for (unsigned char c : pattern) plain = plain && c >= 0x20 && c < 0x7f;
    if (plain) FUZZ_REQUIRE(line == pattern, "a template without fields as written");
  }
  const std::array<std::pair<const char*, const std::string*>, 3> fields = {
      {{"{title}", &track.title}, {"{artist}", &track.artist}, {"{album}", &track.album}}};
  for (const auto& [name, value] : fields) {
    bool plain = !value->empty();
    for (unsigned char c : *value) plain = plain && c >= 0x20 && c < 0x7f;
    if (plain && pattern.find(name) != std::string::npos)
      FUZZ_REQUIRE(line.find(*value) != std::string::npos, "a field the track has is shown");
  }
  return 0;
}
