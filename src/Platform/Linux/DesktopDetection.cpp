/*
 * Builds a now-playing detector whose sources keep their platform backends alive. The options
 * become one shared set of backends, an environment holds plain pointers into that set, and the
 * standard sources are made from the environment. The source functions are then wrapped with a
 * shared reference to the set, so it lasts as long as one of the wrapped functions does.
 */
#include "Platform/Linux/DesktopDetection.h"

#include "Services/NowPlaying/NowPlayingSources.h"

namespace tunewright::linux_desktop {
namespace {

// Makes `function` hold `owner`, so whatever it points into lives as long as it does.
template <class Function> void holding(Function& function, const std::shared_ptr<void>& owner) {
  // An empty function stays empty: wrapped, it would test as set although there is nothing to
  // call.
  if (!function) return;
  function = [inner = std::move(function), owner](auto&&... arguments) {
    return inner(std::forward<decltype(arguments)>(arguments)...);
  };
}

} // namespace

// sessionBus is declared first in the class, so it exists before the three backends that are given
// it.
DesktopBackends::DesktopBackends(const DesktopDetectionOptions& options)
    : sessionBus(std::make_shared<SessionBus>(options.sessionBusAddress)), workspace(options.display),
      accessibility(sessionBus), windowList(options.display), mediaSession(sessionBus), playerScripting(sessionBus) {}

DetectionEnvironment DesktopBackends::environment() {
  DetectionEnvironment environment = DetectionEnvironment::ofThisProcess(&workspace, &accessibility);
  environment.windowList = &windowList;
  environment.mediaSession = &mediaSession;
  environment.playerScripting = &playerScripting;
  return environment;
}

std::unique_ptr<NowPlayingDetector> makeDesktopNowPlayingDetector(const DesktopDetectionOptions& options) {
  auto backends = std::make_shared<DesktopBackends>(options);
  return makeDesktopNowPlayingDetector(backends, backends->environment());
}

std::unique_ptr<NowPlayingDetector> makeDesktopNowPlayingDetector(std::shared_ptr<DesktopBackends> backends,
                                                                  const DetectionEnvironment& environment) {
  NowPlayingSources sources = standardSources(environment);
  // The deleter travels with the pointer, so the set is still destroyed as DesktopBackends.
  std::shared_ptr<void> owner = std::move(backends);
  holding(sources.isRunning, owner);
  holding(sources.mixxxApplication, owner);
  holding(sources.mixxx, owner);
  holding(sources.rekordboxApplication, owner);
  holding(sources.rekordboxDecks, owner);
  holding(sources.djayApplication, owner);
  holding(sources.djay, owner);
  holding(sources.streaming, owner);
  holding(sources.isPaused, owner);
  holding(sources.mediaSession, owner);
  holding(sources.virtualDJ, owner);
  holding(sources.serato, owner);
  return std::make_unique<NowPlayingDetector>(std::move(sources));
}

} // namespace tunewright::linux_desktop
