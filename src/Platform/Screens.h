#pragma once

#include "Platform/Geometry.h"

#include <vector>

namespace tunewright {

/// The attached monitors. On Linux: GDK's monitors in the display's order.
/// Main thread only.
class Screens {
public:
  virtual ~Screens() = default;
  /// Each monitor's work area (without panels and docks), in the system's
  /// order; empty when no monitor is attached.
  virtual std::vector<Rect> visibleFrames() const = 0;
};

} // namespace tunewright
