#pragma once

#include "Platform/WindowList.h"

#include <vector>

namespace tunewright::testing {

/// An on-screen window list a test fills in.
class FakeWindowList : public WindowList {
public:
  std::vector<WindowInfo> windows;
  std::vector<WindowInfo> onScreenWindows() override { return windows; }
};

} // namespace tunewright::testing
