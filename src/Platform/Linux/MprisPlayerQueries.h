#pragma once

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
  explicit MprisPlayerQueries(std::shared_ptr<SessionBus> bus);
  PlayerAnswer ask(const std::string& appName) override;

private:
  std::shared_ptr<SessionBus> bus_;
};

} // namespace tunewright::linux_desktop
