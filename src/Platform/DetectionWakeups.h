#pragma once

#include <functional>
#include <memory>

namespace tunewright {

/// Tells when something a detection pass reads may have changed: a media
/// player's state or track, a player appearing or leaving, a DJ application's
/// window title, the list of windows. A hint to look again sooner, nothing
/// more: what plays is still the pass's answer. Thread-safe.
class DetectionWakeups {
public:
  /// Keeps the subscription; dropping it ends the calls.
  using Subscription = std::shared_ptr<void>;

  virtual ~DetectionWakeups() = default;

  /// Calls `wake`, on any thread, each time a change is seen.
  virtual Subscription subscribe(std::function<void()> wake) = 0;
};

} // namespace tunewright
