#include "CommandLine/HeadlessSession.h"

#include "Platform/Linux/SecretServiceStore.h"

namespace tunewright::cli {

HeadlessSession::HeadlessSession()
    : backends(std::make_shared<linux_desktop::DesktopBackends>()),
      store(std::make_unique<ConfigStore>(std::make_shared<linux_desktop::SecretServiceStore>())) {
  const DetectionEnvironment environment = backends->environment();
  AppControllerParts parts;
  parts.nowPlaying = linux_desktop::makeDesktopNowPlayingDetector(backends, environment);
  parts.rekordboxPresent = rekordboxProbe(&backends->workspace, environment.pgrep);
  parts.workspace = &backends->workspace;
  controller = std::make_shared<AppController>(*store, queue, std::move(parts));
}

} // namespace tunewright::cli
