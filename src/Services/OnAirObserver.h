#pragma once

#include "Models/Models.h"

namespace tunewright {

/// Hears which track is on air, as detected (source and evidence included),
/// at the same moments the controller announces it: a new track, and the end
/// of the announced one (stopped, or the watcher ended). Main thread only.
class OnAirObserver {
public:
  virtual ~OnAirObserver() = default;

  /// A new track; it also ends the one before, if any.
  virtual void trackOnAir(const NowPlayingTrack& track) = 0;
  /// Called only after trackOnAir, once per track.
  virtual void trackOffAir() = 0;
};

} // namespace tunewright
