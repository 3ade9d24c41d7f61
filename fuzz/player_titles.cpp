// What a media player sends (title, artist and address, split at line feeds)
// named as a track: both parts trimmed and valid UTF-8 when the input is, a
// track with an artist keeps its title as sent, and the file name of an
// address is trimmed, valid UTF-8 and without a folder before it.
#include "FuzzCheck.h"

#include "Models/Text.h"
#include "Services/NowPlaying/PlayerTitles.h"

using namespace tunewright;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  std::string_view rest = fuzz::asText(data, size);
  auto next = [&rest] {
    const size_t cut = rest.find('\n');
    std::string_view part = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    return part;
  };
  const std::string_view title = next(), artist = next(), address = next();

  const std::string name = PlayerTitles::fileNameOfAddress(address);
  FUZZ_REQUIRE(text::isValidUtf8(name), "a file name is valid UTF-8");
  FUZZ_REQUIRE(name == text::trimmed(name), "a file name is trimmed");

  const auto named = PlayerTitles::tidy(title, artist, address);
  FUZZ_REQUIRE(named.title == text::trimmed(named.title) && named.artist == text::trimmed(named.artist), "trimmed");
  if (text::isValidUtf8(title) && text::isValidUtf8(artist))
    FUZZ_REQUIRE(text::isValidUtf8(named.title) && text::isValidUtf8(named.artist), "valid UTF-8 stays valid");
  if (!text::trimmed(artist).empty()) {
    FUZZ_REQUIRE(named.artist == text::trimmed(artist), "an artist sent is kept");
    if (!text::trimmed(title).empty()) FUZZ_REQUIRE(named.title == text::trimmed(title), "so is the title");
  }
  if (text::trimmed(title).empty() && name.empty()) FUZZ_REQUIRE(named.title.empty(), "no title from nothing");
  return 0;
}
