#pragma once

#include "Platform/Accessibility.h"
#include "Platform/Linux/SessionBus.h"

#include <memory>
#include <mutex>

namespace tunewright::linux_desktop {

/// The accessibility tree through AT-SPI2, spoken over its own bus with GDBus:
/// an application's frames, windows and dialogs are its windows (the active
/// one the focused window), an element's accessible name is its title, its
/// Text interface's text its value, its Component's screen extents its frame.
/// Every read is a live D-Bus call with a short time-out; once an application
/// fails to answer in time (or leaves the bus), every later read of its
/// elements is `failed` at once. When the accessibility bus cannot be
/// reached, reads are `refused`. Thread-safe. (libatspi is not used: it
/// re-enters its own D-Bus dispatch while it waits for an answer and can
/// deadlock there.)
class AtspiAccessibility final : public Accessibility {
public:
  /// `sessionBus` is asked for the accessibility bus's address (the bus is
  /// never started from here: no application has registered without it);
  /// null: this session's bus.
  explicit AtspiAccessibility(std::shared_ptr<SessionBus> sessionBus = {});
  std::shared_ptr<AccessibleApplication> application(int32_t processIdentifier) override;

private:
  std::shared_ptr<SessionBus> accessibilityBus();

  std::shared_ptr<SessionBus> sessionBus_;
  std::mutex mutex_;
  std::shared_ptr<SessionBus> accessibilityBus_;
};

} // namespace tunewright::linux_desktop
