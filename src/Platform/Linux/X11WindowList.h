#pragma once

#include "Platform/WindowList.h"

#include <string>

namespace tunewright::linux_desktop {

/// The windows: every top-level X11 client in `_NET_CLIENT_LIST` order, mapped
/// or not (minimised, on another workspace), with `_NET_WM_PID` and
/// `_NET_WM_NAME`. Empty without a display.
class X11WindowList final : public WindowList {
public:
  /// `display` empty: `$DISPLAY` at the time of each call.
  explicit X11WindowList(std::string display = {});
  std::vector<WindowInfo> onScreenWindows() override;

private:
  std::string display_;
};

} // namespace tunewright::linux_desktop
