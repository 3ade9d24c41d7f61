#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

/// What a media player's title says when its artist is empty: a stream's
/// "Artist - Song", or an untagged file's name; and the file's name when the
/// player sends only its address. Stateless and pure.
namespace tunewright::PlayerTitles {

struct TitleAndArtist {
  std::string title;
  std::string artist;
  bool operator==(const TitleAndArtist&) const = default;
};

/// Both trimmed; an empty title is the file name of `address`
/// (fileNameOfAddress). With an empty artist, a known audio file extension is
/// dropped from the title and "Artist - Title" (also " – ", " — ") is split at
/// the first such dash with text on both sides.
TitleAndArtist tidy(std::string_view title, std::string_view artist, std::string_view address = {});

/// The last path segment of a URL ("file:///music/Daft%20Punk%20-%20Da%20Funk.flac"
/// gives "Daft Punk - Da Funk"): query and fragment cut, percent escapes
/// decoded (bytes that are not UTF-8 become U+FFFD), one extension of up to
/// five letters or digits dropped when a name is left before it, trimmed.
/// Empty for an address without a path segment.
std::string fileNameOfAddress(std::string_view address);

/// The title without a trailing known audio file extension (".mp3", ".flac",
/// ".wav", … in any case), if something is left before it.
std::string withoutAudioExtension(std::string_view title);

/// Artist and title around the first " - ", " – " or " — ", both trimmed and
/// non-empty; none otherwise.
std::optional<std::pair<std::string, std::string>> splitArtistTitle(std::string_view text);

} // namespace tunewright::PlayerTitles
