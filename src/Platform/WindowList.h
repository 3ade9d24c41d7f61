#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/// The desktop's window list: every top-level window the desktop manages,
/// visible or not (minimised, on another workspace), with its owner's process
/// id and its name, in a stable order. On Linux: the X11 clients of
/// `_NET_CLIENT_LIST` with `_NET_WM_PID` and `_NET_WM_NAME`.
namespace tunewright {

struct WindowInfo {
  std::optional<int32_t> ownerPID; ///< absent when the window does not say
  std::optional<std::string> name; ///< valid UTF-8; absent when the window has none
};

/// Thread-safe. An unavailable list (no display) is empty; never throws.
class WindowList {
public:
  virtual ~WindowList() = default;
  virtual std::vector<WindowInfo> onScreenWindows() = 0;
};

} // namespace tunewright
