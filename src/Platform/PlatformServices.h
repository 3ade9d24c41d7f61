#pragma once

#include "Platform/Accessibility.h"
#include "Platform/AudioCapture.h"
#include "Platform/DesktopAppearance.h"
#include "Platform/DesktopNotifier.h"
#include "Platform/DetectionWakeups.h"
#include "Platform/FileWatch.h"
#include "Platform/MediaSession.h"
#include "Platform/PlatformTexts.h"
#include "Platform/PlayerQueries.h"
#include "Platform/ProcessTable.h"
#include "Platform/SecretStore.h"
#include "Platform/SoundServer.h"
#include "Platform/StartAtLogin.h"
#include "Platform/WindowList.h"
#include "Platform/Workspace.h"

#include <memory>

namespace tunewright {

/// Every platform service the application and the command line use, owned
/// jointly by whoever holds a copy: a reader or a controller that keeps one
/// keeps it alive. A null service stands for a desktop that has none of it
/// (lists nothing, exposes no elements, plays nothing, keeps no keys, shows
/// no notifications).
struct PlatformServices {
  std::shared_ptr<Workspace> workspace;          ///< running applications, URL opening
  std::shared_ptr<Accessibility> accessibility;  ///< other applications' element trees
  std::shared_ptr<WindowList> windowList;        ///< the on-screen window list
  std::shared_ptr<MediaSession> mediaSession;    ///< the desktop's now-playing session
  std::shared_ptr<PlayerQueries> playerQueries;  ///< direct questions to named players
  std::shared_ptr<ProcessTable> processes;       ///< running processes, their start and their ports
  std::shared_ptr<SecretStore> secretStore;      ///< the keyring for the API keys
  PlatformTexts texts;                           ///< this platform's words and tool places
  AudioCapture capture;                          ///< how ffmpeg records this platform's sound
  std::shared_ptr<DetectionWakeups> wakeups;     ///< changes that bring a detection pass forward
  std::shared_ptr<FileWatch> fileWatch;          ///< changes of files, such as the settings file
  std::shared_ptr<DesktopNotifier> notifier;     ///< the desktop's notification area
  std::shared_ptr<DesktopAppearance> appearance; ///< the light or dark preference (null: none)
  std::shared_ptr<StartAtLogin> startAtLogin;    ///< starting with the desktop (null: it cannot)
  std::shared_ptr<SoundServer> soundServer;      ///< what recordings go through (null: none to ask)
};

/// The one composition root: this desktop's services, from the backend this
/// build was configured with (one definition per backend folder). Never
/// throws; a service whose desktop part is absent answers nothing.
PlatformServices makePlatformServices();

/// Whether a graphical session is reachable here, so a window can open.
bool hasDisplay();

} // namespace tunewright
