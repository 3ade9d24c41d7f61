#pragma once

#include "Platform/Accessibility.h"

namespace tunewright::linux_desktop {

/// The accessibility tree through AT-SPI2: an application's frames, windows
/// and dialogs are its "AXWindows" (the active one its "AXFocusedWindow"),
/// an element's name is "AXTitle", its text "AXValue", its screen extents
/// "AXPosition" and "AXSize", its children "AXChildren". Every read is made
/// live (the AT-SPI cache is switched off, since nothing here runs its event
/// loop) with a short time-out; once an application fails to answer in time,
/// every later read of its elements fails at once. When the accessibility
/// bus cannot be reached every read answers `apiDisabled`. Writes answer
/// `attributeUnsupported`. Calls are serialised by one lock, since libatspi
/// is not thread-safe.
class AtspiAccessibility final : public Accessibility {
public:
  AtspiAccessibility();
  AXElementRef applicationElement(int32_t processIdentifier) override;
};

} // namespace tunewright::linux_desktop
