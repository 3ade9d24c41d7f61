#include "Services/NowPlaying/MediaRemoteClient.h"

#include "Models/Text.h"
#include "Platform/MediaSession.h"

namespace tunewright::MediaRemoteClient {
namespace {

// A missing key or a value of another kind is the empty text.
std::string textAt(const MediaInfo& info, std::string_view key) {
  auto it = info.find(key);
  if (it == info.end()) return {};
  const auto* value = std::get_if<std::string>(&it->second);
  return value ? text::trimmed(*value) : std::string();
}

bool positiveRate(const MediaInfo& info) {
  auto it = info.find(MediaInfoKey::playbackRate);
  if (it == info.end()) return false;
  const auto* rate = std::get_if<double>(&it->second);
  return rate && *rate > 0;
}

} // namespace

std::optional<NowPlayingTrack> currentTrack(MediaSession* session) { return currentTrackWorker(session); }

std::optional<NowPlayingTrack> currentTrackWorker(MediaSession* session) {
  if (!session) return std::nullopt;
  auto query = session->open();
  if (!query) return std::nullopt;

  const bool playing = query->nowPlayingApplicationIsPlaying(answerBound);
  const auto info = query->nowPlayingInfo(answerBound);
  if (!info) return std::nullopt;
  if (!playing && !(!info->empty() && positiveRate(*info))) return std::nullopt;

  NowPlayingTrack track;
  track.title = textAt(*info, MediaInfoKey::title);
  track.artist = textAt(*info, MediaInfoKey::artist);
  if (track.artist.empty()) track.artist = textAt(*info, MediaInfoKey::albumArtist);
  track.album = textAt(*info, MediaInfoKey::album);
  if (track.title.empty() || track.artist.empty()) return std::nullopt;

  std::string bundleId = textAt(*info, MediaInfoKey::bundleIdentifier);
  if (bundleId.empty() && query->canAskClient())
    bundleId = text::trimmed(query->nowPlayingClientBundleIdentifier(answerBound).value_or(""));
  track.source = mediaSourceName(bundleId);
  track.detection = "macOS media session";
  return track;
}

std::string mediaSourceName(std::string_view bundleId) {
  if (bundleId == "com.spotify.client" || bundleId == "com.apple.Music") return "macOS media";
  if (bundleId == "com.google.Chrome" || bundleId == "com.google.Chrome.helper") return "Chrome";
  if (bundleId == "com.apple.Safari") return "Safari";
  if (bundleId.empty()) return "macOS media";
  return std::string(bundleId);
}

} // namespace tunewright::MediaRemoteClient
