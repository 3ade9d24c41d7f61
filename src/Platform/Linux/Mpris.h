#pragma once

#include "Platform/Linux/SessionBus.h"
#include "Platform/PlayerQueries.h"

#include <optional>
#include <string>
#include <vector>

/// Reading MPRIS players on the session bus. Values of the wrong D-Bus type
/// count as absent; every call is bounded by the given deadline.
namespace tunewright::linux_desktop::mpris {

inline constexpr const char* busNamePrefix = "org.mpris.MediaPlayer2.";

/// What one player's org.mpris.MediaPlayer2.Player interface says.
struct PlayerState {
  std::string busName;
  std::string playbackStatus; ///< "Playing", "Paused", "Stopped"; empty when unknown
  std::optional<double> rate;
  std::string title, artist, albumArtist, album, genre; ///< lists joined by ", "; empty when absent
  std::string url;                                      ///< xesam:url; empty when absent
  std::string artUrl;                                   ///< mpris:artUrl; empty when absent
  double duration = 0;                                  ///< seconds (mpris:length); 0 when absent
  std::optional<double> position;                       ///< seconds (Position); none when absent
};

/// The time-out of every single call to a player.
inline constexpr std::chrono::milliseconds perCallTimeout{500};

/// Every MPRIS player's bus name, sorted so that "first" is stable.
std::vector<std::string> playerNames(SessionBus& bus, const Deadline& deadline);

/// The player's state, or none when it did not answer in time or went away;
/// `silent` (when given) is set when a call timed out.
std::optional<PlayerState> readPlayer(SessionBus& bus, const std::string& busName, const Deadline& deadline,
                                      bool* silent = nullptr);

/// One text property of the root interface ("DesktopEntry", "Identity"); empty
/// when absent, of another type or unanswered (`silent` as above).
std::string rootText(SessionBus& bus, const std::string& busName, const char* property, const Deadline& deadline,
                     bool* silent = nullptr);

/// The identifier a player is known by: the bus name without the prefix and
/// without an ".instance…" suffix.
std::string ownIdentifier(const std::string& busName);

/// The application id of a desktop entry (or Flatpak id): its name without ".desktop".
std::string applicationIdFor(const std::string& desktopEntry);

/// The player as the platform-neutral record: its own identifier, state and track.
tunewright::PlayerState neutralState(const PlayerState& state);

} // namespace tunewright::linux_desktop::mpris
