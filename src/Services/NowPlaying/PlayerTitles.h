#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

/// What a media player's title says when its artist is empty: a stream's
/// "Artist - Song", or an untagged file's name. Stateless and pure.
namespace tunewright::PlayerTitles {

struct TitleAndArtist {
  std::string title;
  std::string artist;
  bool operator==(const TitleAndArtist&) const = default;
};

/// Both trimmed; with an empty artist, a known audio file extension is dropped
/// from the title and "Artist - Title" (also " – ", " — ") is split at the
/// first such dash with text on both sides.
TitleAndArtist tidy(std::string_view title, std::string_view artist);

/// The title without a trailing known audio file extension (".mp3", ".flac",
/// ".wav", … in any case), if something is left before it.
std::string withoutAudioExtension(std::string_view title);

/// Artist and title around the first " - ", " – " or " — ", both trimmed and
/// non-empty; none otherwise.
std::optional<std::pair<std::string, std::string>> splitArtistTitle(std::string_view text);

} // namespace tunewright::PlayerTitles
