#include "Services/NowPlaying/MediaRemoteClient.h"

#include "Models/Text.h"
#include "Platform/MediaSession.h"
#include "Services/Cover/CoverFinder.h"
#include "Services/NowPlaying/NowPlayingError.h"
#include "Services/NowPlaying/PlayerTitles.h"

namespace tunewright::MediaRemoteClient {

std::optional<NowPlayingTrack> currentTrack(MediaSession* session, const PlatformTexts& texts) {
  return currentTrackWorker(session, texts);
}

std::optional<NowPlayingTrack> currentTrackWorker(MediaSession* session, const PlatformTexts& texts) {
  if (!session) return std::nullopt;
  const std::optional<MediaSessionState> state = session->nowPlaying(answerBound);
  if (!state) return std::nullopt;
  const std::string playerName = text::trimmed(state->playerName);
  const std::string source = playerName.empty()
                                 ? mediaSourceName(text::trimmed(state->bundleIdentifier), texts.mediaSessionSource)
                                 : playerName;
  if (!(state->playing || state->playbackRate > 0)) {
    if (state->paused) throw NowPlayingError::playbackPaused(source);
    return std::nullopt;
  }

  NowPlayingTrack track;
  // A stream's "Artist - Song", an untagged file's name, or only its address, when the artist is empty.
  auto named = PlayerTitles::tidy(state->title, state->artist, state->address);
  track.title = std::move(named.title);
  track.artist = std::move(named.artist);
  if (track.artist.empty()) track.artist = text::trimmed(state->albumArtist);
  track.album = text::trimmed(state->album);
  track.genre = text::trimmed(state->genre);
  // A title alone is a track: a show, a mix, a file tagged with nothing more.
  if (track.title.empty()) return std::nullopt;
  track.source = source;
  track.detection = texts.mediaSessionDetection;
  track.artAddress = state->artAddress;
  if (auto file = CoverFinder::localFile(state->address)) track.location = file->string();
  return track;
}

std::string mediaSourceName(std::string_view bundleId, std::string_view ownSource) {
  if (bundleId == "com.spotify.client" || bundleId == "com.apple.Music") return std::string(ownSource);
  if (bundleId == "com.google.Chrome" || bundleId == "com.google.Chrome.helper") return "Chrome";
  if (bundleId == "com.apple.Safari") return "Safari";
  if (bundleId.empty()) return std::string(ownSource);
  return std::string(bundleId);
}

} // namespace tunewright::MediaRemoteClient
