#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/// The top-level clients a window manager lists in `_NET_CLIENT_LIST`, read
/// through xcb: errors come back per request, so a window that vanishes while
/// it is read only drops out and nothing process-wide (an Xlib error handler)
/// is touched.
namespace tunewright::linux_desktop::x11 {

struct Client {
  uint32_t window = 0;
  bool viewable = false;           ///< mapped and on screen
  std::optional<int32_t> pid;      ///< `_NET_WM_PID`
  std::optional<std::string> name; ///< `_NET_WM_NAME`, else `WM_NAME`; made valid UTF-8
  std::string instance;            ///< `WM_CLASS` instance (first part)
  std::string className;           ///< `WM_CLASS` class (second part)
};

/// The clients in the window manager's order; empty when there is no display
/// (`display` null: `$DISPLAY`) or no EWMH window manager. Never throws.
std::vector<Client> topLevelClients(const char* display = nullptr);

} // namespace tunewright::linux_desktop::x11
