#pragma once

#include "Platform/Accessibility.h"
#include "Platform/Linux/SessionBus.h"

#include <memory>
#include <mutex>

namespace tunewright::linux_desktop {

/// The accessibility tree through AT-SPI2, spoken over its own bus with GDBus:
/// an application's frames, windows and dialogs are its "AXWindows" (the
/// active one its "AXFocusedWindow"), an element's name is "AXTitle", its
/// text "AXValue", its screen extents "AXPosition" and "AXSize", its children
/// "AXChildren". Every read is a live D-Bus call with a short time-out; once
/// an application fails to answer in time (or leaves the bus), every later
/// read of its elements fails at once. When the accessibility bus cannot be
/// reached, reads answer `apiDisabled`. Writes answer `attributeUnsupported`.
/// Thread-safe. (libatspi is not used: it re-enters its own D-Bus dispatch
/// while it waits for an answer and can deadlock there.)
class AtspiAccessibility final : public Accessibility {
public:
  /// `sessionBus` is asked for the accessibility bus's address (the bus is
  /// never started from here: no application has registered without it);
  /// null: this session's bus.
  explicit AtspiAccessibility(std::shared_ptr<SessionBus> sessionBus = {});
  AXElementRef applicationElement(int32_t processIdentifier) override;

private:
  std::shared_ptr<SessionBus> accessibilityBus();

  std::shared_ptr<SessionBus> sessionBus_;
  std::mutex mutex_;
  std::shared_ptr<SessionBus> accessibilityBus_;
};

} // namespace tunewright::linux_desktop
