#pragma once

#include "Platform/Linux/Mpris.h"
#include "Platform/Linux/MprisDirectory.h"
#include "Platform/Linux/SessionBus.h"
#include "Platform/MediaSession.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <memory>

namespace tunewright::linux_desktop {

/// The media session as MPRIS players on the session bus show it. The
/// now-playing player is the one that most recently started playing (its
/// PlaybackStatus turned "Playing", remembered from one question to the next).
/// Players that started together, and every playing player on the first
/// question (a one-shot pass), are told apart by the position each reports:
/// the one least far into its track started last; a player without a
/// position comes after, then the order of the bus names. So one question
/// and a watch name the same player when tracks were started from their
/// beginning. With none playing, the first paused player, else the first
/// that answers; a player that is not playing reports rate 0. The player
/// name is its Identity. The bundle identifier is the player's DesktopEntry
/// mapped onto the source-label table's identifiers (spotify, google-chrome,
/// chromium), else the player's own bus-name identifier mapped the same way.
/// Every D-Bus call has its own short time-out and no answer takes longer
/// than the bound it is given. Thread-safe.
class MprisMediaSession final : public MediaSession {
public:
  /// Asks the players on `bus` (a name list per question, no watch).
  explicit MprisMediaSession(std::shared_ptr<SessionBus> bus);
  /// Asks through `players`, shared with the other MPRIS services.
  explicit MprisMediaSession(std::shared_ptr<MprisDirectory> players);
  std::optional<MediaSessionState> nowPlaying(std::chrono::milliseconds bound) override;

private:
  struct Playing {
    bool playing = false;
    uint64_t since = 0; ///< the question at which it was first seen playing this time
  };
  std::optional<mpris::PlayerState> nowPlayingPlayer(const Deadline& deadline);

  std::shared_ptr<MprisDirectory> players_;
  std::mutex lock_; ///< guards the two below; never held across a D-Bus call
  uint64_t passes_ = 0;
  std::map<std::string, Playing> playing_; ///< by bus name
};

} // namespace tunewright::linux_desktop
