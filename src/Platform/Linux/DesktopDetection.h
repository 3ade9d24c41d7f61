#pragma once

#include "Platform/Linux/AtspiAccessibility.h"
#include "Platform/Linux/MprisMediaSession.h"
#include "Platform/Linux/MprisPlayerScripting.h"
#include "Platform/Linux/X11WindowList.h"
#include "Platform/Linux/X11Workspace.h"
#include "Services/NowPlaying/DetectionEnvironment.h"
#include "Services/NowPlaying/NowPlayingDetector.h"

#include <memory>
#include <string>

/// Now-playing detection wired to this Linux desktop: the real backends of
/// every platform interface the readers use, and the dispatcher over them.
namespace tunewright::linux_desktop {

/// Where the backends look; an empty field means this session's own.
struct DesktopDetectionOptions {
  std::string sessionBusAddress; ///< empty: `DBUS_SESSION_BUS_ADDRESS`, else `$XDG_RUNTIME_DIR/bus`
  std::string display;           ///< empty: `$DISPLAY` at each call
};

/// The desktop's platform services for detection: X11 (EWMH) running
/// applications and window list, AT-SPI2 accessibility, MPRIS media session
/// and player queries over one private session-bus connection. Each is
/// thread-safe; none throws; an absent display or bus makes it answer nothing.
class DesktopBackends {
public:
  explicit DesktopBackends(const DesktopDetectionOptions& options = {});

  /// This process's detection environment (home, pgrep, clock, variables)
  /// pointing at these backends; they must outlive every copy.
  DetectionEnvironment environment();

  std::shared_ptr<SessionBus> sessionBus;
  X11Workspace workspace;
  AtspiAccessibility accessibility;
  X11WindowList windowList;
  MprisMediaSession mediaSession;
  MprisPlayerScripting playerScripting;
};

/// The detection dispatcher for this Linux desktop: `current()` asks Mixxx
/// (window title, library, set log), rekordbox (AT-SPI), djay Pro, Spotify and
/// Music (MPRIS), the media session (MPRIS), VirtualDJ and Serato, as on any
/// platform. The detector owns its backends, so it can be handed on alone.
/// Call `current()` from one thread at a time (the main thread); it blocks
/// while the sources answer (each MPRIS answer at most 2 seconds).
std::unique_ptr<NowPlayingDetector> makeDesktopNowPlayingDetector(const DesktopDetectionOptions& options = {});

/// The same over given backends and an environment that points at them (for
/// tests: another home, pgrep or clock).
std::unique_ptr<NowPlayingDetector> makeDesktopNowPlayingDetector(std::shared_ptr<DesktopBackends> backends,
                                                                  const DetectionEnvironment& environment);

} // namespace tunewright::linux_desktop
