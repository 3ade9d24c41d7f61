#pragma once

#include "Platform/Linux/SessionBus.h"
#include "Platform/PlayerScripting.h"

#include <memory>

namespace tunewright::linux_desktop {

/// The two player queries answered by the named player's own MPRIS object:
/// the bus name "org.mpris.MediaPlayer2." + the lower-cased name (or one of
/// its instances), else a player whose Identity equals the name ignoring case.
/// Track query: not playing gives "STATE:paused", playing gives title, artist
/// (a list joined by ", ") and album joined by U+001E; a player that is missing
/// or fails answers nothing, as a script's try block would. Pause query: "yes"
/// or "no" ("no" too for a player without an MPRIS object); a player that does
/// not answer, or an unreachable bus, is a failed run with its error text.
/// Each D-Bus call has a short time-out and a run is bounded by two seconds.
/// Thread-safe; never throws.
class MprisPlayerScripting final : public PlayerScripting {
public:
  explicit MprisPlayerScripting(std::shared_ptr<SessionBus> bus);
  PlayerScriptAnswer run(PlayerScript script, const std::string& appName) override;

private:
  std::shared_ptr<SessionBus> bus_;
};

} // namespace tunewright::linux_desktop
