#pragma once

#include <chrono>
#include <optional>
#include <string>

/// The desktop's now-playing media session: which application plays what,
/// whatever the application (players, browsers). On Linux this is MPRIS on
/// the session bus.
namespace tunewright {

/// The now-playing application and its track, as the session reports them;
/// texts are valid UTF-8 as sent (untrimmed), the empty text stands for unknown.
struct MediaSessionState {
  bool playing = false;    ///< the application reports that it plays
  double playbackRate = 0; ///< above 0 while it plays; 0 when paused or unknown
  std::string title;
  std::string artist;
  std::string albumArtist;
  std::string album;
  std::string applicationId; ///< the playing application's id as the platform gives it (a desktop entry on Linux)
  std::string genre;         ///< several genres joined by ", "
  std::string playerName;    ///< the application's own name for people ("VLC media player"); empty if unknown
  std::string address;       ///< where the track comes from (a file:// or stream URL); empty if unknown
  bool paused = false;       ///< the application reports that it is paused
  std::string artAddress;    ///< the track's picture (a file:// or web URL); empty if unknown
  bool operator==(const MediaSessionState&) const = default;
};

/// Thread-safe; never throws.
class MediaSession {
public:
  virtual ~MediaSession() = default;
  /// The now-playing state; none when the session cannot be reached, reports
  /// nothing, or has not answered within `bound`.
  virtual std::optional<MediaSessionState> nowPlaying(std::chrono::milliseconds bound) = 0;
};

} // namespace tunewright
