#pragma once

#include "Platform/PlatformServices.h"

#include <string>

namespace tunewright::linux_desktop {

/// Where the Linux services look; an empty field means this session's own.
struct LinuxServicesOptions {
  std::string sessionBusAddress; ///< empty: `DBUS_SESSION_BUS_ADDRESS`, else `$XDG_RUNTIME_DIR/bus`
  std::string display;           ///< empty: `$DISPLAY` at each call
};

/// This Linux desktop's services: X11 (EWMH) running applications and window
/// list, AT-SPI2 accessibility, the MPRIS media session and player queries
/// over one private session-bus connection, the Secret Service keyring, the
/// desktop's notifications and the desktop portal's light or dark preference.
/// Each is thread-safe; none throws; an absent display or bus makes it answer
/// nothing.
PlatformServices makeLinuxServices(const LinuxServicesOptions& options = {});

/// The Linux desktop's words: the MPRIS media session, the default output's
/// monitor for capture, Debian's ffmpeg.
PlatformTexts linuxTexts();

} // namespace tunewright::linux_desktop
