/*
 * Recovers an artist from the title when a player reports none. tidy trims both texts, drops a
 * file extension and only then splits at a dash; when an artist is given, the title keeps its
 * wording.
 */
#include "Services/NowPlaying/PlayerTitles.h"

#include "Models/Text.h"

#include <array>

namespace tunewright::PlayerTitles {

TitleAndArtist tidy(std::string_view title, std::string_view artist) {
  TitleAndArtist named{text::trimmed(title), text::trimmed(artist)};
  if (!named.artist.empty()) return named;
  // Done before the split, so "Artist - Song.mp3" yields the title "Song" and not "Song.mp3". The
  // shortened title stays even if no split follows.
  named.title = withoutAudioExtension(named.title);
  if (auto pair = splitArtistTitle(named.title)) {
    named.artist = std::move(pair->first);
    named.title = std::move(pair->second);
  }
  return named;
}

std::string withoutAudioExtension(std::string_view title) {
  static constexpr std::array<std::string_view, 16> extensions = {".mp3",  ".flac", ".wav", ".wave", ".ogg",  ".oga",
                                                                  ".opus", ".m4a",  ".aac", ".aif",  ".aiff", ".alac",
                                                                  ".wma",  ".ape",  ".wv",  ".mka"};
  const std::string lowered = text::lowercased(title);
  for (auto extension : extensions) {
    // The strict size test keeps a title that is nothing but ".mp3".
    if (lowered.size() > extension.size() && text::endsWith(lowered, extension)) {
      std::string rest = text::trimmed(title.substr(0, title.size() - extension.size()));
      if (!rest.empty()) return rest;
    }
  }
  return text::trimmed(title);
}

std::optional<std::pair<std::string, std::string>> splitArtistTitle(std::string_view text) {
  static constexpr std::array<std::string_view, 3> dashes = {" - ", " \u2013 ", " \u2014 "};
  size_t at = std::string_view::npos;
  size_t width = 0;
  for (auto dash : dashes) {
    size_t found = text.find(dash);
    // npos is the largest size_t, so a dash that is absent never wins. In "A – B - C" the hyphen
    // is found at 7, then the en dash at 1 replaces it, giving "A" and "B - C". The width is kept
    // because the dashes differ in bytes.
    if (found < at) {
      at = found;
      width = dash.size();
    }
  }
  if (at == std::string_view::npos) return std::nullopt;
  std::string artist = text::trimmed(text.substr(0, at));
  std::string title = text::trimmed(text.substr(at + width));
  // Only the earliest dash is tried: " - A - B" gives none, because its artist side is empty.
  if (artist.empty() || title.empty()) return std::nullopt;
  return std::pair{std::move(artist), std::move(title)};
}

} // namespace tunewright::PlayerTitles
