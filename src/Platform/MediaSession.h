#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

/// The desktop's now-playing media session, as the media-session reader asks it:
/// is the now-playing application playing, what is its now-playing information,
/// which application is it. On Linux this is MPRIS on the session bus.
namespace tunewright {

/// One value of the now-playing information. `std::monostate` stands for a value
/// of a kind the reader does not use (it counts as absent).
using MediaInfoValue = std::variant<std::monostate, double, std::string>;

/// The now-playing information, keyed by the names below.
using MediaInfo = std::map<std::string, MediaInfoValue, std::less<>>;

namespace MediaInfoKey {
inline constexpr std::string_view playbackRate = "kMRMediaRemoteNowPlayingInfoPlaybackRate";
inline constexpr std::string_view title = "kMRMediaRemoteNowPlayingInfoTitle";
inline constexpr std::string_view artist = "kMRMediaRemoteNowPlayingInfoArtist";
inline constexpr std::string_view albumArtist = "kMRMediaRemoteNowPlayingInfoAlbumArtist";
inline constexpr std::string_view album = "kMRMediaRemoteNowPlayingInfoAlbum";
inline constexpr std::string_view bundleIdentifier = "kMRMediaRemoteNowPlayingApplicationBundleIdentifier";
} // namespace MediaInfoKey

/// One opened session, alive for one query (like a library handle opened and
/// closed per call). Every question waits at most `bound` and then gives its
/// "no answer" value; none throws. Used from one thread at a time.
class MediaSessionQuery {
public:
  virtual ~MediaSessionQuery() = default;
  /// Whether the now-playing application reports that it plays; false on no answer.
  virtual bool nowPlayingApplicationIsPlaying(std::chrono::milliseconds bound) = 0;
  /// The now-playing information; none when there is none or no answer came.
  virtual std::optional<MediaInfo> nowPlayingInfo(std::chrono::milliseconds bound) = 0;
  /// Whether `nowPlayingClientBundleIdentifier` can be asked at all.
  virtual bool canAskClient() const = 0;
  /// The now-playing client's bundle identifier; none when no client answered.
  virtual std::optional<std::string> nowPlayingClientBundleIdentifier(std::chrono::milliseconds bound) = 0;
};

/// The session service. Thread-safe: each `open()` gives an independent query.
class MediaSession {
public:
  virtual ~MediaSession() = default;
  /// A query on the session, or none when the service cannot be reached.
  virtual std::unique_ptr<MediaSessionQuery> open() = 0;
};

} // namespace tunewright
