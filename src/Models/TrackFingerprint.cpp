/*
 * Both texts are normalised before the title is tested, so a title of blanks alone also gives the
 * empty fingerprint.
 */
#include "Models/TrackFingerprint.h"

#include "Models/Text.h"

namespace tunewright {

std::string trackFingerprint(const NowPlayingTrack& track) {
  const std::string title = text::trimmed(text::lowercased(track.title));
  const std::string artist = text::trimmed(text::lowercased(track.artist));
  if (title.empty()) return {};
  // A plain "\0" literal would append nothing, since it reads as an empty C string.
  return title + std::string(1, '\0') + artist;
}

} // namespace tunewright
