/*
 * Turns the state of the desktop's media session into a track with a source label. The source is
 * settled first, because both a pause and a track need it; then the playing state decides whether
 * to go on, and the texts are trimmed and tidied last. Application ids are translated by fixed
 * tables.
 */
#include "Services/NowPlaying/MediaRemoteClient.h"

#include "Models/Text.h"
#include "Platform/MediaSession.h"
#include "Services/Cover/CoverFinder.h"
#include "Services/NowPlaying/NowPlayingError.h"
#include "Services/NowPlaying/PlayerTitles.h"

#include <span>

namespace tunewright::MediaRemoteClient {

std::optional<NowPlayingTrack> currentTrack(MediaSession* session, const PlatformTexts& texts) {
  return currentTrackWorker(session, texts);
}

std::optional<NowPlayingTrack> currentTrackWorker(MediaSession* session, const PlatformTexts& texts) {
  if (!session) return std::nullopt;
  const std::optional<MediaSessionState> state = session->nowPlaying(answerBound);
  if (!state) return std::nullopt;
  const std::string playerName = text::trimmed(state->playerName);
  const std::string source =
      playerName.empty() ? mediaSourceName(text::trimmed(state->applicationId), texts.mediaSessionSource) : playerName;
  // Either sign of playing is enough, so a session with a positive rate counts even when its
  // playing flag is unset. The paused flag matters only when both signs are missing; a session
  // that is neither playing nor paused gives none.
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

std::string mediaSourceName(std::string_view applicationId, std::string_view ownSource) {
  // An empty label stands for the platform's own media source: the players it asks directly.
  struct Known {
    std::string_view id;
    std::string_view label;
  };
  static constexpr Known linuxPlayers[] = {
      {"spotify", ""},
      {"com.spotify.Client", ""},
      {"google-chrome", "Chrome"},
      {"google-chrome-stable", "Chrome"},
      {"google-chrome-beta", "Chrome"},
      {"com.google.Chrome", "Chrome"},
      {"chromium", "Chrome"},
      {"chromium-browser", "Chrome"},
      {"org.chromium.Chromium", "Chrome"},
  };
  static constexpr Known macPlayers[] = {
      {"com.spotify.client", ""},      {"com.apple.Music", ""},
      {"com.google.Chrome", "Chrome"}, {"com.google.Chrome.helper", "Chrome"},
      {"com.apple.Safari", "Safari"},
  };
  // Without this check an empty id would match no table entry and come back as an empty label.
  if (applicationId.empty()) return std::string(ownSource);
  // Both tables are searched on either platform, so an id listed in both, such as
  // com.google.Chrome, must carry the same label in each; the first match wins. Matching is
  // case-sensitive, which is why the Spotify ids differing only in the case of "client" have an
  // entry each.
  for (const auto& table : {std::span<const Known>(linuxPlayers), std::span<const Known>(macPlayers)}) {
    for (const auto& known : table) {
      if (known.id == applicationId) return std::string(known.label.empty() ? ownSource : known.label);
    }
  }
  return std::string(applicationId);
}

} // namespace tunewright::MediaRemoteClient
