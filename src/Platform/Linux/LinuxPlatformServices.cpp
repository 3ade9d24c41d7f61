/*
 * Builds the Linux set of platform services and hands it to the rest of the program through
 * makePlatformServices. makeLinuxServices first makes one session-bus object and one player
 * directory on top of it, then gives them to the services that depend on them. The others get just
 * an address or display name from the options, or nothing. The player services hold the directory
 * and the directory holds the bus, so both outlive the function.
 */
#include "Platform/Linux/LinuxPlatformServices.h"

#include "Platform/Linux/AtspiAccessibility.h"
#include "Platform/Linux/DesktopSession.h"
#include "Platform/Linux/FreedesktopNotifier.h"
#include "Platform/Linux/GioFileWatch.h"
#include "Platform/Linux/LinuxDetectionWakeups.h"
#include "Platform/Linux/MprisDirectory.h"
#include "Platform/Linux/MprisMediaSession.h"
#include "Platform/Linux/MprisPlayerQueries.h"
#include "Platform/Linux/PortalAppearance.h"
#include "Platform/Linux/ProcProcessTable.h"
#include "Platform/Linux/PulseCapture.h"
#include "Platform/Linux/PulseSoundServer.h"
#include "Platform/Linux/SecretServiceStore.h"
#include "Platform/Linux/SessionBus.h"
#include "Platform/Linux/X11WindowList.h"
#include "Platform/Linux/X11Workspace.h"
#include "Platform/Linux/XdgAutostart.h"

namespace tunewright {

namespace linux_desktop {

PlatformTexts linuxTexts() {
  PlatformTexts texts;
  texts.mediaSessionDetection = "desktop media session (MPRIS)";
  texts.mediaSessionSource = "Desktop media";
  // The trailing " + " belongs to the prefix, so text appended to it needs no separator of its
  // own.
  texts.mediaSessionSourcePrefix = "Desktop Media Session + ";
  texts.nowPlayingMetadata = "desktop now-playing metadata";
  texts.promptVerification = "the desktop media session (MPRIS)";
  texts.promptPlaybackEvidence = "desktop media session (MPRIS) reports Playing";
  texts.captureFailure =
      "system audio capture requires ffmpeg and the monitor of the default output (PulseAudio or PipeWire)";
  texts.ffmpegLocations = {"/usr/bin/ffmpeg", "/usr/local/bin/ffmpeg"};
  return texts;
}

PlatformServices makeLinuxServices(const LinuxServicesOptions& options) {
  auto sessionBus = std::make_shared<SessionBus>(options.sessionBusAddress);
  PlatformServices services;
  services.workspace = std::make_shared<X11Workspace>(options.display);
  services.accessibility = std::make_shared<AtspiAccessibility>(sessionBus);
  services.windowList = std::make_shared<X11WindowList>(options.display);
  // One directory of players: the watch that keeps its name list serves both.
  auto players = std::make_shared<MprisDirectory>(sessionBus, options.sessionBusAddress);
  services.mediaSession = std::make_shared<MprisMediaSession>(players);
  services.playerQueries = std::make_shared<MprisPlayerQueries>(players);
  services.processes = std::make_shared<ProcProcessTable>();
  // Needs the same directory as the media session and player queries: its watch spares them
  // ListNames calls only if they share it.
  services.wakeups = std::make_shared<LinuxDetectionWakeups>(players, options.display);
  services.secretStore = std::make_shared<SecretServiceStore>();
  services.fileWatch = std::make_shared<GioFileWatch>();
  // Takes the address, not the shared SessionBus, as the appearance service below does.
  services.notifier =
      std::make_shared<FreedesktopNotifier>(FreedesktopNotifier::Options{.busAddress = options.sessionBusAddress});
  services.appearance = std::make_shared<PortalAppearance>(options.sessionBusAddress);
  services.startAtLogin = std::make_shared<XdgAutostart>();
  services.soundServer = std::make_shared<PulseSoundServer>();
  services.texts = linuxTexts();
  services.capture = pulseCapture();
  return services;
}

} // namespace linux_desktop

// Default options leave both fields empty, which selects this session's own bus and display.
PlatformServices makePlatformServices() { return linux_desktop::makeLinuxServices(); }

// The qualified name matters: a bare hasDisplay() here would call itself.
bool hasDisplay() { return linux_desktop::hasDisplay(); }

} // namespace tunewright
