#pragma once

#include "Models/AppConfig.h"
#include "Models/Models.h"
#include "Platform/DesktopNotifier.h"

#include <memory>
#include <optional>
#include <string>

namespace tunewright {

/// What the desktop's notifications say of the music: a new track on air, and
/// its automatic suggestions being ready, each only while its setting is on.
/// A track is told once: the same title and artist announced again (after a
/// pause, or a settings change that re-announces it) is not news. Failed
/// suggestions are not told: the window shows why. The tempo and key found
/// for the track after it was told (a track update) refresh its message in
/// place, once per change of what it says, and only while it is the last
/// message shown: an update never brings back a track behind its
/// suggestions. Main thread only.
class TrackNotifications {
public:
  /// `notifier` null: nothing is ever shown.
  explicit TrackNotifications(std::shared_ptr<DesktopNotifier> notifier) : notifier_(std::move(notifier)) {}

  /// `fingerprint` tells tracks apart (the controller's, never empty).
  void trackChanged(const TrackMetadata& track, const std::string& fingerprint, const NotificationSettings& settings);
  /// The announced track, better known: its message again with what is
  /// known now, if it was told, is still the last shown and now says more.
  void trackUpdated(const TrackMetadata& track, const std::string& fingerprint, const NotificationSettings& settings);
  /// The cover of the announced track, found after it was told: the same
  /// message is shown again (in its place) with the picture.
  void coverFound(const std::string& fingerprint, const std::filesystem::path& image,
                  const NotificationSettings& settings);
  /// The automatic suggestions for the announced track.
  void suggestionsReady(const VisionResult& result, const NotificationSettings& settings);

  /// "Artist – Title"; the body says the BPM and key where they are known.
  static DesktopNotification forTrack(const TrackMetadata& track);
  /// "N suggestions ready", the first two in the body; none without any.
  static std::optional<DesktopNotification> forSuggestions(const VisionResult& result);

private:
  std::shared_ptr<DesktopNotifier> notifier_;
  std::string lastTrack_;                       ///< the fingerprint last announced, told or not
  std::optional<DesktopNotification> lastTold_; ///< the message that told it, if it was told
  bool toldLast_ = false;                       ///< lastTold_ is the last message shown
};

} // namespace tunewright
