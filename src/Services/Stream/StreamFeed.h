#pragma once

#include "Platform/StreamServer.h"
#include "Services/Cover/CoverImage.h"
#include "Services/Stream/OnAirTrack.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tunewright {

/// Server-Sent Events framing.
namespace Sse {
/// "event: NAME\ndata: DATA\n\n"; each line of `data` gets its own "data:" line.
std::string frame(std::string_view event, std::string_view data);
/// A comment line that keeps idle connections (and the proxies between) open.
inline constexpr std::string_view keepAlive = streamKeepAlive;
} // namespace Sse

/// What the local server serves, shared between the main thread (which
/// feeds it) and the server's thread (which reads it and hears every new
/// frame). Only what the page's events and the track record carry goes in:
/// never settings, keys or prompts. Thread-safe.
class StreamFeed {
public:
  using Listener = std::function<void(const std::string& frame)>;

  /// The track on air, or none; the cover of another track before is forgotten.
  void setTrack(std::optional<OnAirTrack> track);
  /// The cover of the track on air, as Tunewright cached it; none forgets it.
  void setCover(std::shared_ptr<const CoverImage> cover);
  /// What GET /cover serves; null when there is none.
  std::shared_ptr<const CoverImage> cover() const;
  /// "/cover?v=VERSION" for `cover`.
  static std::string coverPath(const CoverImage& cover);
  /// An event as `tunewright watch` prints it: remembered for clients that
  /// connect later when it describes the current state, and handed to every
  /// listener as one SSE frame.
  void publish(std::string_view event, const std::optional<std::string>& payloadJson);

  /// {"track": ...} as GET /now-playing.json answers, the track with its
  /// "cover" (coverPath, or null).
  std::string nowPlayingJson() const;
  /// The frames a client that connects now gets first: the current track
  /// (its cover and its suggestions, when they came), else "tunewright:track-stopped".
  std::string greeting() const;

  /// Listeners run on the publishing thread under the feed's lock: keep them
  /// short and never call back into the feed. Returns an id for removal;
  /// once removeListener returns, the listener is no longer running.
  int addListener(Listener listener);
  void removeListener(int id);

private:
  mutable std::mutex mutex_;
  std::optional<OnAirTrack> track_;
  std::shared_ptr<const CoverImage> cover_;
  std::optional<std::string> coverChanged_;     ///< the last cover-changed payload for that track
  std::optional<std::string> trackChanged_;     ///< the last track-changed payload while on air
  std::optional<std::string> suggestionsReady_; ///< the suggestions for that track
  std::map<int, Listener> listeners_;
  int nextListener_ = 1;
};

} // namespace tunewright
