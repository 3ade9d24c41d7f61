#pragma once

#include "Platform/Linux/SessionBus.h"
#include "Platform/MediaSession.h"

#include <memory>

namespace tunewright::linux_desktop {

/// The media session as MPRIS players on the session bus show it. The
/// now-playing player is the first (by bus name) whose PlaybackStatus is
/// "Playing", else the first that answers; a player that is not playing
/// reports rate 0. The bundle identifier is the player's DesktopEntry mapped
/// onto the source-label table's identifiers (spotify, google-chrome,
/// chromium), else the player's own bus-name identifier mapped the same way.
/// Every D-Bus call has its own short time-out and no answer takes longer than
/// the bound it is given. Thread-safe.
class MprisMediaSession final : public MediaSession {
public:
  explicit MprisMediaSession(std::shared_ptr<SessionBus> bus);
  std::optional<MediaSessionState> nowPlaying(std::chrono::milliseconds bound) override;

private:
  std::shared_ptr<SessionBus> bus_;
};

} // namespace tunewright::linux_desktop
