#pragma once

#include "Platform/Linux/MprisDirectory.h"
#include "Platform/Linux/SessionBus.h"
#include "Platform/PlayerQueries.h"

#include <memory>

namespace tunewright::linux_desktop {

/// Player questions answered by the named player's own MPRIS object: the bus
/// name "org.mpris.MediaPlayer2." + the lower-cased name (or one of its
/// instances), else a player whose Identity equals the name ignoring case.
/// No such player is `noPlayer`; an unreachable bus or a player that does not
/// answer is `failed` with its reason; nothing is ever refused. Each D-Bus
/// call has a short time-out and a question is bounded by two seconds.
/// Thread-safe; never throws.
class MprisPlayerQueries final : public PlayerQueries {
public:
  /// Asks the players on `bus` (a name list per question, no watch).
  explicit MprisPlayerQueries(std::shared_ptr<SessionBus> bus);
  /// Asks through `players`, shared with the other MPRIS services.
  explicit MprisPlayerQueries(std::shared_ptr<MprisDirectory> players);
  PlayerAnswer ask(const std::string& appName) override;

private:
  std::shared_ptr<MprisDirectory> players_;
};

} // namespace tunewright::linux_desktop
