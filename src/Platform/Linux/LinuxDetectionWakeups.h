#pragma once

#include "Platform/DetectionWakeups.h"
#include "Platform/Linux/MprisDirectory.h"
#include "Platform/Linux/X11TitleWatch.h"

#include <memory>
#include <mutex>
#include <string>

namespace tunewright::linux_desktop {

/// The desktop's changes that a detection pass would see: MPRIS players'
/// PlaybackStatus and Metadata, players coming and going (through the shared
/// MprisDirectory, whose name list the watch then keeps), Mixxx's window
/// names and the client list (X11TitleWatch). The watches start with the
/// first subscription, so a program that never subscribes starts no thread.
class LinuxDetectionWakeups final : public DetectionWakeups {
public:
  LinuxDetectionWakeups(std::shared_ptr<MprisDirectory> players, std::string display);
  Subscription subscribe(std::function<void()> wake) override;

  struct Subscribers;

private:
  std::shared_ptr<MprisDirectory> players_;
  std::string display_;
  /// Shared with the watches' callbacks, which hold it weakly.
  std::shared_ptr<Subscribers> subscribers_;
  std::mutex mutex_;
  std::unique_ptr<X11TitleWatch> windows_;
};

} // namespace tunewright::linux_desktop
