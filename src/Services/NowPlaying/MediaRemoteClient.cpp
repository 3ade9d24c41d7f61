/*
 * Turns one answer of the media session into a track. currentTrack only forwards to
 * currentTrackWorker, which first rules out a missing session, no answer and a player at rest,
 * then cleans the texts and picks a source label. Without a title and an artist there is no track.
 */
#include "Services/NowPlaying/MediaRemoteClient.h"

#include "Models/Text.h"
#include "Platform/MediaSession.h"
#include "Services/NowPlaying/PlayerTitles.h"

namespace tunewright::MediaRemoteClient {

std::optional<NowPlayingTrack> currentTrack(MediaSession* session, const PlatformTexts& texts) {
  return currentTrackWorker(session, texts);
}

std::optional<NowPlayingTrack> currentTrackWorker(MediaSession* session, const PlatformTexts& texts) {
  if (!session) return std::nullopt;
  const std::optional<MediaSessionState> state = session->nowPlaying(answerBound);
  // Either sign of playing is enough: a state not marked as playing but with rate 1 still counts.
  if (!state || !(state->playing || state->playbackRate > 0)) return std::nullopt;

  NowPlayingTrack track;
  // A stream's "Artist - Song" or an untagged file's name, when the artist is empty.
  auto named = PlayerTitles::tidy(state->title, state->artist);
  track.title = std::move(named.title);
  track.artist = std::move(named.artist);
  // This runs after the tidying, so an artist found in the title wins over the album artist.
  if (track.artist.empty()) track.artist = text::trimmed(state->albumArtist);
  track.album = text::trimmed(state->album);
  track.genre = text::trimmed(state->genre);
  if (track.title.empty() || track.artist.empty()) return std::nullopt;
  const std::string playerName = text::trimmed(state->playerName);
  track.source = playerName.empty() ? mediaSourceName(text::trimmed(state->bundleIdentifier), texts.mediaSessionSource)
                                    : playerName;
  track.detection = texts.mediaSessionDetection;
  return track;
}

// Identifiers are compared exactly, case included; "com.example.player" comes back unchanged.
std::string mediaSourceName(std::string_view bundleId, std::string_view ownSource) {
  if (bundleId == "com.spotify.client" || bundleId == "com.apple.Music") return std::string(ownSource);
  if (bundleId == "com.google.Chrome" || bundleId == "com.google.Chrome.helper") return "Chrome";
  if (bundleId == "com.apple.Safari") return "Safari";
  if (bundleId.empty()) return std::string(ownSource);
  return std::string(bundleId);
}

} // namespace tunewright::MediaRemoteClient
