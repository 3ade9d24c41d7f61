#pragma once

#include <string>
#include <string_view>

/// When two tags name the same recording: artist and title folded to plain,
/// lower-case words, with featured artists and the names of the usual
/// versions of one recording ("Original Mix", "Extended Mix", "Radio Edit",
/// "Remastered") set aside. A named remix, a live take or a dub stays part of
/// the title, so it never matches the original.
namespace tunewright::TrackMatching {

/// The words of `artist` and `title` as they are compared, joined by U+001F;
/// empty when the title has no words. A track without artist has the key of
/// its title alone (titleKey).
std::string matchKey(std::string_view artist, std::string_view title);

/// The key of a title whatever its artist: what a track without artist is
/// matched by. Empty when the title has no words.
std::string titleKey(std::string_view title);

} // namespace tunewright::TrackMatching
